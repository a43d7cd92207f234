// A fixed, zero-filled byte buffer for PINs and keys that is wiped when it goes out of use.
#pragma once

#include <cstddef>
#include <cstring>

#include <mbedtls/platform_util.h>

namespace tokenprompt {

template <std::size_t N> class SecureBuffer
{
public:
    SecureBuffer() { std::memset(m_bytes, 0, N); }
    ~SecureBuffer() { wipe(); }
    SecureBuffer(const SecureBuffer&) = delete;
    SecureBuffer& operator=(const SecureBuffer&) = delete;

    unsigned char* data() { return m_bytes; }
    const unsigned char* data() const { return m_bytes; }
    static constexpr std::size_t capacity() { return N; }

    // Wipes the buffer, then copies at most N - 1 bytes so that a zero byte always follows them.
    // Returns the number of bytes copied.
    std::size_t assign(const char* bytes, std::size_t count)
    {
        wipe();
        const std::size_t n = count < N ? count : N - 1;
        std::memcpy(m_bytes, bytes, n);
        return n;
    }

    void wipe() { mbedtls_platform_zeroize(m_bytes, N); }

private:
    unsigned char m_bytes[N];
};

} // namespace tokenprompt

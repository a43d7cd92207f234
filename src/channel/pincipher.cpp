// The PIN cipher: three-key Triple DES in ECB mode.
#include "pincipher.h"

#include "platform/securebuffer.h"

#include <cstring>

#include <mbedtls/des.h>
#include <mbedtls/platform_util.h>

namespace tokenprompt {
namespace {

constexpr std::size_t kBlockSize = 8;
constexpr std::size_t kMaxPlaintext = 96;
constexpr std::size_t kWorkBufferSize = 100;

} // namespace

int des3EncryptWithKey(const unsigned char key[kDes3KeySize], const unsigned char* plaintext,
                       unsigned char* out)
{
    // Never reads past the text's terminator; a text too long for the work buffer is refused whole
    // rather than enciphered in part.
    const std::size_t length = ::strnlen(reinterpret_cast<const char*>(plaintext), kMaxPlaintext + 1);
    if (length == 0 || length > kMaxPlaintext)
        return 0;

    SecureBuffer<kWorkBufferSize> work;
    std::memcpy(work.data(), plaintext, length);
    const std::size_t blocks = (length + kBlockSize - 1) / kBlockSize;

    mbedtls_des3_context context;
    mbedtls_des3_init(&context);
    int written = 0;
    if (mbedtls_des3_set3key_enc(&context, key) == 0) {
        std::size_t i = 0;
        for (; i < blocks; ++i) {
            if (mbedtls_des3_crypt_ecb(&context, work.data() + i * kBlockSize, out + i * kBlockSize) != 0)
                break;
        }
        if (i == blocks)
            written = static_cast<int>(blocks * kBlockSize);
        else
            mbedtls_platform_zeroize(out, i * kBlockSize);
    }
    mbedtls_des3_free(&context);
    return written;
}

} // namespace tokenprompt

int des3_encrypt(const unsigned char* plaintext, unsigned char* out)
{
    if (!tokenprompt::PinKey::isLoaded())
        return 0;
    return tokenprompt::des3EncryptWithKey(tokenprompt::PinKey::bytes(), plaintext, out);
}

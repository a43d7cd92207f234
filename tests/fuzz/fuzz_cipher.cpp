// The PIN cipher on arbitrary keys and texts: the answer has the length of the text rounded up to
// whole blocks, and deciphering it gives back the zero-padded text.
#include "fuzzsupport.h"

#include "channel/pincipher.h"

#include <mbedtls/des.h>

#include <algorithm>
#include <cstring>
#include <vector>

using tokenprompt::fuzz::check;

namespace {

constexpr std::size_t kBlock = 8;
constexpr std::size_t kLongestText = 96;

std::vector<unsigned char> decipher(const unsigned char* key, const unsigned char* cipher, std::size_t size)
{
    std::vector<unsigned char> plain(size);
    mbedtls_des3_context context;
    mbedtls_des3_init(&context);
    check(mbedtls_des3_set3key_dec(&context, key) == 0, "the key sets up for deciphering");
    for (std::size_t i = 0; i < size; i += kBlock)
        check(mbedtls_des3_crypt_ecb(&context, cipher + i, plain.data() + i) == 0, "a block deciphers");
    mbedtls_des3_free(&context);
    return plain;
}

} // namespace

// The first 24 bytes are the key; the rest, up to its first zero byte, is the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < tokenprompt::kDes3KeySize)
        return 0;
    const unsigned char* key = data;
    const unsigned char* rest = data + tokenprompt::kDes3KeySize;
    const std::size_t length =
        ::strnlen(reinterpret_cast<const char*>(rest), size - tokenprompt::kDes3KeySize);

    // The smallest buffer the cipher may be given: the text, its terminator, zeros to a whole block.
    const std::size_t padded = (length + kBlock - 1) / kBlock * kBlock;
    std::vector<unsigned char> text(std::max(padded, length + 1), 0);
    std::memcpy(text.data(), rest, length);
    std::vector<unsigned char> out(std::max<std::size_t>(padded, 1), 0xA5);

    const int written = tokenprompt::des3EncryptWithKey(key, text.data(), out.data());
    if (length == 0 || length > kLongestText) {
        check(written == 0, "an empty or too long text gives no answer");
        return 0;
    }
    check(written == static_cast<int>(padded), "the answer is the text rounded up to whole blocks");
    const std::vector<unsigned char> back = decipher(key, out.data(), padded);
    check(std::memcmp(back.data(), text.data(), padded) == 0, "deciphering gives back the zero-padded text");
    return 0;
}

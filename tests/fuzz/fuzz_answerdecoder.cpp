// The client library's answer decoder on arbitrary keys and answers: a PIN it returns is exactly the
// deciphered text (split at the last '+' for a change), every byte of the caller's buffers is
// written, and nothing past them.
#include "fuzzsupport.h"

#include "client/answerdecoder.h"

#include <mbedtls/des.h>

#include <cstring>
#include <string>
#include <vector>

using tokenprompt::fuzz::check;
using namespace tokenprompt::client;

namespace {

constexpr std::size_t kBlock = 8;
constexpr std::size_t kBufferSize = 21;
constexpr unsigned char kGuard = 0xA5;

// The deciphered text without its zero padding, from mbed TLS directly.
std::string decipher(const unsigned char* key, const unsigned char* cipher, std::size_t size)
{
    std::vector<unsigned char> plain(size);
    mbedtls_des3_context context;
    mbedtls_des3_init(&context);
    check(mbedtls_des3_set3key_dec(&context, key) == 0, "the key sets up for deciphering");
    for (std::size_t i = 0; i < size; i += kBlock)
        check(mbedtls_des3_crypt_ecb(&context, cipher + i, plain.data() + i) == 0, "a block deciphers");
    mbedtls_des3_free(&context);
    std::size_t end = size;
    while (end > 0 && plain[end - 1] == 0)
        --end;
    return std::string(reinterpret_cast<const char*>(plain.data()), end);
}

bool zerosFrom(const char* buffer, std::size_t from)
{
    for (std::size_t i = from; i < kBufferSize; ++i) {
        if (buffer[i] != 0)
            return false;
    }
    return true;
}

} // namespace

// The first 24 bytes are the key; the next byte's lowest bit asks for a change answer; the rest is the
// answer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < tokenprompt::kDes3KeySize + 1)
        return 0;
    const unsigned char* key = data;
    const bool change = data[tokenprompt::kDes3KeySize] & 1u;
    const unsigned char* answer = data + tokenprompt::kDes3KeySize + 1;
    const std::size_t count = size - tokenprompt::kDes3KeySize - 1;

    char first[kBufferSize + 1];
    char second[kBufferSize + 1];
    std::memset(first, kGuard, sizeof first);
    std::memset(second, kGuard, sizeof second);
    const Decoded decoded = decodeAnswer(change ? AnswerKind::ChangePin : AnswerKind::Pin, key, answer, count,
                                         first, kBufferSize, second, kBufferSize);
    check(static_cast<unsigned char>(first[kBufferSize]) == kGuard &&
              static_cast<unsigned char>(second[kBufferSize]) == kGuard,
          "nothing is written past the buffers");
    check(change || static_cast<unsigned char>(second[0]) == kGuard,
          "a PIN answer leaves the second buffer alone");
    check((decoded == Decoded::Cancelled) == isCloseAnswer(answer, count), "cancelled exactly for \"close\"");
    if (decoded != Decoded::Pin) {
        check(zerosFrom(first, 0) && (!change || zerosFrom(second, 0)), "no PIN: the buffers hold zeros");
        return 0;
    }
    check(count % kBlock == 0 && count <= kMaxAnswerSize, "a PIN comes from whole blocks");
    const std::string text = decipher(key, answer, count);
    const std::string a(first);
    check(zerosFrom(first, a.size()), "zeros after the PIN");
    if (!change) {
        check(text == a, "the PIN is the deciphered text");
        return 0;
    }
    const std::string b(second);
    check(zerosFrom(second, b.size()), "zeros after the new PIN");
    check(text == a + "+" + b, "the PINs are the deciphered text around a '+'");
    check(b.find('+') == std::string::npos, "the split is at the last '+'");
    return 0;
}

// Reading a PIN dialog's answer on the middleware's side: the cancel word, or the enciphered PIN(s).
#include "client/answerdecoder.h"

#include "channel/pinanswer.h"
#include "platform/securebuffer.h"

#include <cstring>

#include <mbedtls/des.h>
#include <mbedtls/platform_util.h>

namespace tokenprompt::client {
namespace {

// Turns the raw bytes of one answer into zero-terminated PINs. decodeAnswer compares the bytes
// with the cancel word first, and only then has decipherAnswer run the block cipher and trim the
// padding. The text then goes through copyPin, once for a single PIN or twice for the two halves
// of a change. Plaintext stays in a SecureBuffer, and a failure at any step clears the output
// buffers.
constexpr std::size_t kBlockSize = 8;

// Copies text as a zero-terminated string into a buffer of size bytes, zeros after it.
bool copyPin(const unsigned char* text, std::size_t length, char* out, std::size_t size)
{
    // Length must stay below size to leave room for the terminator: a 9-byte buffer takes 8
    // characters, not 9.
    if (length == 0 || length >= size || std::memchr(text, 0, length) != nullptr)
        return false;
    // Writes no terminator; it relies on decodeAnswer having zeroed the buffer.
    std::memcpy(out, text, length);
    return true;
}

} // namespace

bool isCloseAnswer(const unsigned char* bytes, std::size_t count)
{
    // Five bytes are never a whole number of 8-byte blocks, so no ciphertext can be mistaken for
    // this word.
    return count == kCloseAnswerSize && std::memcmp(bytes, kCloseAnswer, kCloseAnswerSize) == 0;
}

bool des3DecryptWithKey(const unsigned char key[kDes3KeySize], const unsigned char* in, std::size_t count,
                        unsigned char* out)
{
    if (count % kBlockSize != 0)
        return false;
    mbedtls_des3_context context;
    mbedtls_des3_init(&context);
    bool ok = mbedtls_des3_set3key_dec(&context, key) == 0;
    for (std::size_t offset = 0; ok && offset < count; offset += kBlockSize)
        ok = mbedtls_des3_crypt_ecb(&context, in + offset, out + offset) == 0;
    mbedtls_des3_free(&context);
    if (!ok)
        mbedtls_platform_zeroize(out, count);
    return ok;
}

bool decipherAnswer(const unsigned char key[kDes3KeySize], const unsigned char* bytes, std::size_t count,
                    unsigned char* plaintext, std::size_t* length)
{
    mbedtls_platform_zeroize(plaintext, kMaxAnswerSize);
    *length = 0;
    // The size check comes first because deciphering writes count bytes into plaintext.
    if (count > kMaxAnswerSize || !des3DecryptWithKey(key, bytes, count, plaintext))
        return false;
    // Only trailing zeros go: "1234" in one block shrinks end from 8 to 4. A zero further in
    // stays, and copyPin refuses it.
    std::size_t end = count;
    while (end > 0 && plaintext[end - 1] == 0)
        --end;
    *length = end;
    return true;
}

Decoded decodeAnswer(AnswerKind kind, const unsigned char key[kDes3KeySize], const unsigned char* bytes,
                     std::size_t count, char* first, std::size_t firstSize, char* second,
                     std::size_t secondSize)
{
    mbedtls_platform_zeroize(first, firstSize);
    if (kind == AnswerKind::ChangePin)
        mbedtls_platform_zeroize(second, secondSize);
    if (isCloseAnswer(bytes, count))
        return Decoded::Cancelled;

    SecureBuffer<kMaxAnswerSize> plaintext;
    std::size_t length = 0;
    bool ok = count > 0 && decipherAnswer(key, bytes, count, plaintext.data(), &length);
    const unsigned char* text = plaintext.data();
    if (ok && kind == AnswerKind::Pin) {
        ok = copyPin(text, length, first, firstSize);
    } else if (ok) {
        const void* found = nullptr;
        // Scans backwards, so "12+34+5678" splits at index 5 into "12+34" and "5678".
        for (std::size_t i = length; i > 0 && !found; --i) {
            if (text[i - 1] == kChangeSeparator)
                found = text + i - 1;
        }
        const std::size_t split =
            found ? static_cast<std::size_t>(static_cast<const unsigned char*>(found) - text) : length;
        // found must be tested first: without a separator split equals length, and length - split
        // - 1 would wrap around.
        ok = found && copyPin(text, split, first, firstSize) &&
             copyPin(text + split + 1, length - split - 1, second, secondSize);
    }
    if (ok)
        return Decoded::Pin;
    // The first PIN may already be copied when the second is refused.
    mbedtls_platform_zeroize(first, firstSize);
    if (kind == AnswerKind::ChangePin)
        mbedtls_platform_zeroize(second, secondSize);
    return Decoded::Malformed;
}

} // namespace tokenprompt::client

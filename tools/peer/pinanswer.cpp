// The peer's report of a reply-channel answer, read in the layout that channel/pinanswer.h writes:
// stable lines that a script can parse.
#include "pinanswer.h"

#include "channel/pinanswer.h"
#include "client/answerdecoder.h"
#include "platform/securebuffer.h"

#include <cstdio>
#include <cstring>

namespace tokenprompt::peer {

// A line feed comes out as "\x0a", so no byte of a PIN can break the one-line-per-field report.
std::string escapeBytes(const unsigned char* bytes, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char c = bytes[i];
        // Doubling the backslash keeps a typed "\x41" distinct from an escaped byte.
        if (c == '\\') {
            text += "\\\\";
        } else if (c >= 0x20 && c <= 0x7e) {
            text += static_cast<char>(c);
        } else {
            char escaped[5];
            (void)std::snprintf(escaped, sizeof escaped, "\\x%02x", c); // four characters always fit
            text += escaped;
        }
    }
    return text;
}

std::string describeAnswer(AnswerKind kind, const unsigned char* bytes, std::size_t count,
                           const unsigned char key[kDes3KeySize])
{
    if (count == 0)
        return "answer: none\n";
    // Tested on the raw bytes before deciphering: "close" is 5 bytes, not a multiple of 8, so no
    // well-formed ciphertext can match it.
    if (client::isCloseAnswer(bytes, count))
        return "answer: close\n";
    SecureBuffer<client::kMaxAnswerSize> plaintext;
    std::size_t length = 0;
    if (!client::decipherAnswer(key, bytes, count, plaintext.data(), &length))
        return "answer: malformed (" + std::to_string(count) + " bytes)\n";

    const unsigned char* text = plaintext.data();
    const std::size_t oldLength = findChangeSeparator(text, length);
    // A '+' in a verify or set PIN is an ordinary character; for a change, oldLength == length
    // means no separator was found.
    if (kind == AnswerKind::Pin || oldLength == length)
        return "pin: " + escapeBytes(text, length) + "\n";

    // For "12+34+5678", length is 10 and oldLength 5: old is "12+34", new the 10 - 5 - 1 = 4 bytes
    // after the '+'.
    return "old: " + escapeBytes(text, oldLength) +
           "\nnew: " + escapeBytes(text + oldLength + 1, length - oldLength - 1) + "\n";
}

} // namespace tokenprompt::peer

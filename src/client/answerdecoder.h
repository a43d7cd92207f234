// Reading a PIN dialog's answer on the middleware's side: the cancel word, or the enciphered PIN(s).
#pragma once

#include "channel/pinkey.h"

#include <cstddef>

namespace tokenprompt::client {

// The longest answer deciphered: far above the 48 bytes of the longest PIN answer.
inline constexpr std::size_t kMaxAnswerSize = 256;

// Whether the bytes are exactly the cancel answer "close".
bool isCloseAnswer(const unsigned char* bytes, std::size_t count);

// Deciphers count bytes from in to out under the 24-byte key, block by block (three-key Triple DES,
// ECB). Returns false, leaving out wiped, when count is not a multiple of 8 or the cipher fails;
// count 0 succeeds and writes nothing.
bool des3DecryptWithKey(const unsigned char key[kDes3KeySize], const unsigned char* in, std::size_t count,
                        unsigned char* out);

// Deciphers count bytes (a multiple of 8, at most kMaxAnswerSize) into plaintext, which holds
// kMaxAnswerSize bytes, and sets *length to the text without its zero padding. Returns false, with
// plaintext wiped, for any other count or when the cipher fails.
bool decipherAnswer(const unsigned char key[kDes3KeySize], const unsigned char* bytes, std::size_t count,
                    unsigned char* plaintext, std::size_t* length);

enum class AnswerKind
{
    Pin,       // verify and set: one PIN
    ChangePin, // change: old PIN, '+', new PIN
};

enum class Decoded
{
    Cancelled, // the bytes "close"
    Pin,       // the PIN(s) stand in the buffers
    Malformed, // not an answer of this kind: wrong length, a zero byte inside, no separator, a PIN
               // that does not fit its buffer
};

// Decodes an answer into zero-terminated PINs: first (the PIN, or the old PIN of a change) and second
// (the new PIN of a change; unused for Pin). A change answer is split at its last '+', since a new PIN
// never holds one. Every byte of both buffers is written: zeros unless the result is Pin. No copy of
// the plaintext is left anywhere else.
Decoded decodeAnswer(AnswerKind kind, const unsigned char key[kDes3KeySize], const unsigned char* bytes,
                     std::size_t count, char* first, std::size_t firstSize, char* second,
                     std::size_t secondSize);

} // namespace tokenprompt::client

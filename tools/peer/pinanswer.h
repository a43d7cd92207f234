// The peer's report of a reply-channel answer, read in the layout that channel/pinanswer.h writes:
// stable lines that a script can parse.
#pragma once

#include "channel/pincipher.h"
#include "client/answerdecoder.h"

#include <cstddef>
#include <string>

namespace tokenprompt::peer {

// The most answer bytes the peer deciphers, as the library does; longer answers are reported as
// malformed.
inline constexpr std::size_t kMaxAnswerSize = client::kMaxAnswerSize;

enum class AnswerKind
{
    Pin,       // verify and set: one PIN
    ChangePin, // change: old PIN, '+', new PIN
};

// Printable ASCII as it is except the backslash, which becomes "\\"; every other byte "\xhh".
std::string escapeBytes(const unsigned char* bytes, std::size_t count);

// The report lines for the bytes read from the reply channel, each ending in a line feed:
//   "answer: none"                     nothing was written
//   "answer: close"                    exactly the 5 bytes "close"
//   "answer: malformed (<n> bytes)"    n is not a multiple of 8, or too long to decipher
//   "pin: <escaped>"                   verify/set, trailing zero padding stripped
//   "old: <escaped>" "new: <escaped>"  change, split at the last '+' (a new PIN never holds one, an old
//                                      PIN may); "pin: ..." when there is none
std::string describeAnswer(AnswerKind kind, const unsigned char* bytes, std::size_t count,
                           const unsigned char key[kDes3KeySize]);

} // namespace tokenprompt::peer

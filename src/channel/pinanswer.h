// The answers of a PIN dialog on its reply channel: the byte layout that both ends speak, and the
// steps that send an answer and end the process.
#pragma once

#include "channel/replychannel.h"
#include "platform/securebuffer.h"

#include <cstddef>

namespace tokenprompt {

// Room for the longest answer, old PIN + '+' + new PIN (41 bytes), and the zero bytes that pad it to
// whole cipher blocks.
inline constexpr std::size_t kPinBufferSize = 64;
using PinBuffer = SecureBuffer<kPinBufferSize>;

// The cancel answer: these 5 bytes as they are, not enciphered.
inline constexpr char kCloseAnswer[] = "close";
inline constexpr std::size_t kCloseAnswerSize = sizeof kCloseAnswer - 1;

// Between the old and the new PIN of a change answer. It is not escaped: an old PIN is sent as typed,
// plus signs and all, and a new PIN never holds one, so the reader splits at the last one.
inline constexpr unsigned char kChangeSeparator = '+';

// The plaintext of a verify or set answer: the PIN alone, zero bytes after it. Returns false, leaving
// the plaintext wiped, when no zero byte would follow it in the buffer.
bool composePinAnswer(const unsigned char* pin, std::size_t length, PinBuffer& plaintext);
// The plaintext of a change answer: old PIN, '+', new PIN, zero bytes after them. Returns false,
// leaving the plaintext wiped, when no zero byte would follow them in the buffer, or when the new PIN
// holds the separator (the reader could not tell where the old PIN ends).
bool composeChangeAnswer(const unsigned char* oldPin, std::size_t oldLength, const unsigned char* newPin,
                         std::size_t newLength, PinBuffer& plaintext);
// Where the old PIN of a change answer's plaintext ends: the offset of the last separator, or length
// when there is none.
std::size_t findChangeSeparator(const unsigned char* text, std::size_t length);

// OK: enciphers the plaintext (nothing is sent for an empty one), sends it in one write, wipes it,
// closes the channel and ends the process with status 0. exit() skips the destructors of the caller's
// locals: any other PIN buffer must be wiped before the call.
[[noreturn]] void answerPinAndExit(ReplyChannel& channel, PinBuffer& plaintext);
// Cancel: opens the channel anew, sends "close" when that succeeds, closes it and ends the process
// with status 0 whether or not anything was sent.
[[noreturn]] void answerCloseAndExit(ReplyChannel& channel, int requestId);

} // namespace tokenprompt

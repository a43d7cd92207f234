// The answers of a PIN dialog on its reply channel: the byte layout that both ends speak, and the
// steps that send an answer and end the process.
#include "channel/pinanswer.h"

#include <cstdlib>
#include <cstring>

namespace tokenprompt {

bool composePinAnswer(const unsigned char* pin, std::size_t length, PinBuffer& plaintext)
{
    plaintext.wipe();
    if (length >= PinBuffer::capacity())
        return false;
    std::memcpy(plaintext.data(), pin, length);
    return true;
}

bool composeChangeAnswer(const unsigned char* oldPin, std::size_t oldLength, const unsigned char* newPin,
                         std::size_t newLength, PinBuffer& plaintext)
{
    plaintext.wipe();
    if (oldLength >= PinBuffer::capacity() || newLength >= PinBuffer::capacity() - oldLength - 1 ||
        std::memchr(newPin, kChangeSeparator, newLength) != nullptr)
        return false;
    std::memcpy(plaintext.data(), oldPin, oldLength);
    plaintext.data()[oldLength] = kChangeSeparator;
    std::memcpy(plaintext.data() + oldLength + 1, newPin, newLength);
    return true;
}

std::size_t findChangeSeparator(const unsigned char* text, std::size_t length)
{
    for (std::size_t i = length; i > 0; --i) {
        if (text[i - 1] == kChangeSeparator)
            return i - 1;
    }
    return length;
}

void answerPinAndExit(ReplyChannel& channel, PinBuffer& plaintext)
{
    channel.sendEnciphered(plaintext.data());
    plaintext.wipe();
    channel.close();
    std::exit(0);
}

void answerCloseAndExit(ReplyChannel& channel, int requestId)
{
    if (channel.reopen(requestId))
        channel.sendClose();
    channel.close();
    std::exit(0);
}

} // namespace tokenprompt

// Where a status view's close listener reads the middleware's "close" from.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace tokenprompt {

class CloseSource
{
public:
    // What waitAndRead returns once no byte can come any more: the writer has gone for good.
    static constexpr ssize_t kEnded = -1;

    virtual ~CloseSource() = default;

    // Waits at most timeoutMs for bytes, then reads at most size of them into buffer. Returns the
    // number read, 0 when none came, or kEnded.
    virtual ssize_t waitAndRead(char* buffer, std::size_t size, int timeoutMs) = 0;
    // Whether the bytes of one read (in a buffer zeroed before it) are the close message.
    virtual bool isCloseMessage(const char* buffer, ssize_t length) const = 0;

protected:
    CloseSource() = default;
    CloseSource(const CloseSource&) = default;
    CloseSource& operator=(const CloseSource&) = default;
};

} // namespace tokenprompt

// The middleware's side of the close channel: writes "close" once the program listens on it.
#pragma once

#include <sys/stat.h>

namespace tokenprompt::peer {

class CloseSender
{
public:
    // Remembers what is at the close channel's path now, so that a FIFO left over from an earlier
    // view is never taken for the one the program makes.
    CloseSender();
    ~CloseSender();
    CloseSender(const CloseSender&) = delete;
    CloseSender& operator=(const CloseSender&) = delete;

    // Whether the program has made its close channel and listens on it; checks again on each call.
    bool ready();
    // Writes the 5 bytes "close" in one write and lets go of the channel. Returns whether all were written.
    bool send();
    bool sent() const { return m_sent; }

private:
    bool isLeftOver(const struct stat& st) const;

    bool m_hadFile = false;
    struct stat m_before
    {
    };
    int m_fd = -1;
    bool m_sent = false;
};

} // namespace tokenprompt::peer

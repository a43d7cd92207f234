// The control descriptor of the private channel: a pipe or socket from the middleware on which
// "close", or its end, ends the window.
#pragma once

#include "channel/closesource.h"

namespace tokenprompt {

class ControlDescriptor : public CloseSource
{
public:
    // The descriptor stays the process's: it is neither duplicated nor closed here.
    explicit ControlDescriptor(int fd) : m_fd(fd) {}

    int fd() const { return m_fd; }

    // End of file, or an error that no later read can mend, is kEnded.
    ssize_t waitAndRead(char* buffer, std::size_t size, int timeoutMs) override;
    // The 5 bytes "close", alone or followed by one line feed or one NUL, in one read.
    bool isCloseMessage(const char* buffer, ssize_t length) const override;

private:
    int m_fd;
};

} // namespace tokenprompt

// The control descriptor of the private channel: a pipe or socket from the middleware on which
// "close", or its end, ends the window.
#include "channel/controldescriptor.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace tokenprompt {

ssize_t ControlDescriptor::waitAndRead(char* buffer, std::size_t size, int timeoutMs)
{
    // A hang-up or error wakes the poll as well: the read then finds the end.
    pollfd readable = {m_fd, POLLIN, 0};
    const int ready = ::poll(&readable, 1, timeoutMs);
    if (ready < 0)
        return errno == EINTR ? 0 : kEnded;
    if (ready == 0)
        return 0;
    if (readable.revents & POLLNVAL)
        return kEnded;
    const ssize_t length = ::read(m_fd, buffer, size);
    if (length > 0)
        return length;
    if (length < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    return kEnded;
}

bool ControlDescriptor::isCloseMessage(const char* buffer, ssize_t length) const
{
    constexpr char kClose[] = "close";
    constexpr ssize_t kCloseSize = sizeof kClose - 1;
    if (length < kCloseSize || length > kCloseSize + 1 || std::memcmp(buffer, kClose, kCloseSize) != 0)
        return false;
    return length == kCloseSize || buffer[kCloseSize] == '\n' || buffer[kCloseSize] == '\0';
}

} // namespace tokenprompt

// Descriptors the library keeps: never 0, 1 or 2, which a caller that closed its standard streams
// would hand out next, so that a later open of its own (or a child's dup2) cannot land on one of ours.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tokenprompt::client {

// The first descriptor number the library keeps.
inline constexpr int kFirstOwnFd = 3;

// fd itself when it is above the standard streams, else a close-on-exec copy above them (fd is then
// closed). -1 with errno when fd is -1 or no copy can be made (fd is closed too).
inline int aboveStandardStreams(int fd)
{
    if (fd < 0 || fd >= kFirstOwnFd)
        return fd;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstOwnFd);
    const int savedErrno = errno;
    ::close(fd);
    errno = savedErrno;
    return copy;
}

} // namespace tokenprompt::client

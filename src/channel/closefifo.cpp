// The close channel's FIFO: made afresh by this process, and read only while it is still that FIFO.
#include "channel/closefifo.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tokenprompt {
namespace {

constexpr mode_t kChannelMode = 0622;

// lstat and unlink act on the path itself: a planted link is removed, its target never touched.
int removeWhateverIsAt(const char* path)
{
    struct stat st = {};
    if (::lstat(path, &st) != 0)
        return errno == ENOENT ? 0 : errno;
    if (::unlink(path) != 0 && errno != ENOENT)
        return errno;
    return 0;
}

} // namespace

CloseFifo::CloseFifo(const char* path) : m_path(path)
{
    m_error = removeWhateverIsAt(path);
    if (m_error != 0)
        return;
    // Made owner-only first; the umask can only take bits away, so the final bits are set below.
    if (::mkfifo(path, 0600) != 0) {
        m_error = errno;
        return;
    }
    // In sticky /tmp no other account can replace the entry just made, so the path still names it.
    struct stat st = {};
    if (::lstat(path, &st) != 0) {
        m_error = errno;
        return;
    }
    if (!S_ISFIFO(st.st_mode) || st.st_uid != ::geteuid()) {
        m_error = EEXIST;
        return;
    }
    if (::chmod(path, kChannelMode) != 0) {
        m_error = errno;
        return;
    }
    m_device = st.st_dev;
    m_inode = st.st_ino;
}

CloseFifo::~CloseFifo()
{
    close();
}

bool CloseFifo::isMadeFifo(int fd) const
{
    struct stat st = {};
    return ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && st.st_uid == ::geteuid() &&
           st.st_dev == m_device && st.st_ino == m_inode;
}

bool CloseFifo::open()
{
    if (m_error != 0)
        return false;
    m_readEnd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (m_readEnd >= 0 && isMadeFifo(m_readEnd))
        m_writeEnd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (m_writeEnd >= 0 && isMadeFifo(m_writeEnd))
        return true;
    close();
    return false;
}

ssize_t CloseFifo::waitAndRead(char* buffer, size_t size, int timeoutMs)
{
    pollfd readable = {m_readEnd, POLLIN, 0};
    if (::poll(&readable, 1, timeoutMs) <= 0 || !(readable.revents & POLLIN))
        return 0;
    const ssize_t length = ::read(m_readEnd, buffer, size);
    return length > 0 ? length : 0;
}

void CloseFifo::remove()
{
    close();
    ::unlink(m_path.c_str());
}

void CloseFifo::close()
{
    for (int* end : {&m_readEnd, &m_writeEnd}) {
        if (*end >= 0)
            ::close(*end);
        *end = -1;
    }
}

} // namespace tokenprompt

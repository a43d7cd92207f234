// A FIFO that this process made, with both of its ends open.
#include "platform/madefifo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tokenprompt {
namespace {

bool sameFile(const struct stat& st, dev_t device, ino_t inode)
{
    return st.st_dev == device && st.st_ino == inode;
}

// Opens an end of the FIFO known by device and inode; -1 with errno set when the path names another file.
int openEnd(const char* path, int access, dev_t device, ino_t inode)
{
    const int fd = ::open(path, access | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0 || !sameFile(opened, device, inode)) {
        ::close(fd);
        errno = EEXIST;
        return -1;
    }
    return fd;
}

} // namespace

MadeFifo::~MadeFifo()
{
    close();
}

int MadeFifo::make(const char* path, std::string* failedStep)
{
    close();
    m_path = path;
    m_device = 0;
    m_inode = 0;
    auto fail = [&](const char* step, int error, bool made) {
        *failedStep = step;
        if (made)
            remove();
        close();
        return error;
    };

    // Made owner-only; the umask can only take bits away, so the bits are set again below.
    if (::mkfifo(path, 0600) != 0)
        return fail("cannot make the FIFO", errno, false);
    // In sticky /tmp no other account can replace the entry just made, so the path still names it.
    struct stat st = {};
    if (::lstat(path, &st) != 0)
        return fail("cannot make the FIFO", errno, false);
    if (!S_ISFIFO(st.st_mode) || st.st_uid != ::geteuid())
        return fail("cannot make the FIFO", EEXIST, false);
    m_device = st.st_dev;
    m_inode = st.st_ino;

    m_readEnd = openEnd(path, O_RDONLY, m_device, m_inode);
    if (m_readEnd < 0)
        return fail("cannot open the FIFO", errno, true);
    if (::fchmod(m_readEnd, 0600) != 0)
        return fail("cannot set the FIFO's mode", errno, true);
    m_writeEnd = openEnd(path, O_WRONLY, m_device, m_inode);
    if (m_writeEnd < 0)
        return fail("cannot open the FIFO", errno, true);
    return 0;
}

bool MadeFifo::isAtPath() const
{
    struct stat st = {};
    return m_inode != 0 && ::lstat(m_path.c_str(), &st) == 0 && sameFile(st, m_device, m_inode);
}

void MadeFifo::remove()
{
    // Checked while the read end (if any) is still open: the inode cannot go to another file meanwhile.
    if (isAtPath())
        ::unlink(m_path.c_str());
    close();
    m_inode = 0;
}

void MadeFifo::close()
{
    for (int* end : {&m_readEnd, &m_writeEnd}) {
        if (*end >= 0)
            ::close(*end);
        *end = -1;
    }
}

} // namespace tokenprompt

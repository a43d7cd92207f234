// One FIFO that this process made at the close channel's path, with both of its ends open.
#include "channel/closefifo.h"

#include <acl/libacl.h>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tokenprompt {
namespace {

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

bool sameFile(const struct stat& st, dev_t device, ino_t inode)
{
    return st.st_dev == device && st.st_ino == inode;
}

// Owner read and write, the writer account write only, nobody else anything.
int grantWriteAccess(int fd, uid_t writer)
{
    acl_t acl = ::acl_init(4);
    if (!acl)
        return errno;
    const struct
    {
        acl_tag_t tag;
        acl_perm_t perms[2];
    } entries[] = {{ACL_USER_OBJ, {ACL_READ, ACL_WRITE}},
                   {ACL_USER, {ACL_WRITE, ACL_WRITE}},
                   {ACL_GROUP_OBJ, {}},
                   {ACL_OTHER, {}}};
    int error = 0;
    for (const auto& wanted : entries) {
        acl_entry_t entry = nullptr;
        acl_permset_t perms = nullptr;
        if (::acl_create_entry(&acl, &entry) != 0 || ::acl_set_tag_type(entry, wanted.tag) != 0 ||
            (wanted.tag == ACL_USER && ::acl_set_qualifier(entry, &writer) != 0) ||
            ::acl_get_permset(entry, &perms) != 0 || ::acl_clear_perms(perms) != 0) {
            error = errno;
            break;
        }
        for (const acl_perm_t perm : wanted.perms)
            if (perm && ::acl_add_perm(perms, perm) != 0)
                error = errno;
    }
    if (error == 0 && (::acl_calc_mask(&acl) != 0 || ::acl_set_fd(fd, acl) != 0))
        error = errno;
    ::acl_free(acl);
    return error;
}

} // namespace

CloseFifo::~CloseFifo()
{
    close();
}

int CloseFifo::make(const char* path, bool replace, std::optional<uid_t> writer, std::string* failedStep)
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

    // An older view that finds the path free for a moment makes its channel again there: taken over
    // once more, as the newest view must own the path.
    constexpr int kAttempts = 5;
    int made = -1;
    for (int attempt = 0; made != 0 && attempt < (replace ? kAttempts : 1); ++attempt) {
        if (replace) {
            if (const int error = removeWhateverIsAt(path))
                return fail("cannot remove what stands there", error, false);
        }
        // Made owner-only; the umask can only take bits away, so the bits are set again below.
        made = ::mkfifo(path, 0600) == 0 ? 0 : errno;
    }
    if (made != 0)
        return fail("cannot make the FIFO", made, false);
    // In sticky /tmp no other account can replace the entry just made, so the path still names it.
    struct stat st = {};
    if (::lstat(path, &st) != 0)
        return fail("cannot make the FIFO", errno, false);
    if (!S_ISFIFO(st.st_mode) || st.st_uid != ::geteuid())
        return fail("cannot make the FIFO", EEXIST, false);
    m_device = st.st_dev;
    m_inode = st.st_ino;

    m_readEnd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (m_readEnd < 0)
        return fail("cannot open the FIFO", errno, true);
    struct stat opened = {};
    if (::fstat(m_readEnd, &opened) != 0 || !sameFile(opened, m_device, m_inode))
        return fail("cannot open the FIFO", EEXIST, true);
    if (::fchmod(m_readEnd, 0600) != 0)
        return fail("cannot set the FIFO's mode", errno, true);
    if (writer && *writer != ::geteuid()) {
        if (const int error = grantWriteAccess(m_readEnd, *writer))
            return fail("cannot give the middleware's account write access", error, true);
    }
    m_writeEnd = ::open(path, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (m_writeEnd < 0)
        return fail("cannot open the FIFO", errno, true);
    if (::fstat(m_writeEnd, &opened) != 0 || !sameFile(opened, m_device, m_inode))
        return fail("cannot open the FIFO", EEXIST, true);
    return 0;
}

bool CloseFifo::isAtPath() const
{
    struct stat st = {};
    return m_inode != 0 && ::lstat(m_path.c_str(), &st) == 0 && sameFile(st, m_device, m_inode);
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
    // Checked while the read end (if any) is still open: the inode cannot go to another file meanwhile.
    if (isAtPath())
        ::unlink(m_path.c_str());
    close();
    m_inode = 0;
}

void CloseFifo::close()
{
    for (int* end : {&m_readEnd, &m_writeEnd}) {
        if (*end >= 0)
            ::close(*end);
        *end = -1;
    }
}

WriterWatch::~WriterWatch()
{
    stop();
}

bool WriterWatch::watch(const char* path)
{
    stop();
    // Never read: the bytes in the FIFO are for the view that made it.
    m_fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    struct stat st = {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        stop();
        return false;
    }
    m_device = st.st_dev;
    m_inode = st.st_ino;
    // A read end opened while no writer held the FIFO reports no hang-up until a writer has come and
    // gone; one that comes and goes here makes the hang-up of a FIFO whose maker has already ended show.
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    const int writer = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0)
        ::close(writer);
    return true;
}

bool WriterWatch::isAtPath(const char* path) const
{
    struct stat st = {};
    return m_fd >= 0 && ::lstat(path, &st) == 0 && sameFile(st, m_device, m_inode);
}

bool WriterWatch::writersGone() const
{
    pollfd hangUp = {m_fd, 0, 0};
    return m_fd >= 0 && ::poll(&hangUp, 1, 0) == 1 && (hangUp.revents & (POLLHUP | POLLERR));
}

void WriterWatch::stop()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace tokenprompt

// One FIFO that this process made at the close channel's path, with both of its ends open.
#include "channel/closefifo.h"

#include <acl/libacl.h>
#include <cerrno>
#include <cstring>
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

int CloseFifo::make(const char* path, bool replace, std::optional<uid_t> writer, std::string* failedStep)
{
    // An older view that finds the path free for a moment makes its channel again there: taken over
    // once more, as the newest view must own the path.
    constexpr int kAttempts = 5;
    int error = EEXIST;
    for (int attempt = 0; error == EEXIST && attempt < (replace ? kAttempts : 1); ++attempt) {
        if (replace) {
            if (const int removeError = removeWhateverIsAt(path)) {
                *failedStep = "cannot remove what stands there";
                m_fifo.close();
                return removeError;
            }
        }
        error = m_fifo.make(path, failedStep);
    }
    if (error != 0)
        return error;
    if (writer && *writer != ::geteuid()) {
        if (const int aclError = grantWriteAccess(m_fifo.readEnd(), *writer)) {
            *failedStep = "cannot give the middleware's account write access";
            m_fifo.remove();
            return aclError;
        }
    }
    return 0;
}

ssize_t CloseFifo::waitAndRead(char* buffer, size_t size, int timeoutMs)
{
    pollfd readable = {m_fifo.readEnd(), POLLIN, 0};
    if (::poll(&readable, 1, timeoutMs) <= 0 || !(readable.revents & POLLIN))
        return 0;
    const ssize_t length = ::read(m_fifo.readEnd(), buffer, size);
    return length > 0 ? length : 0;
}

bool CloseFifo::isCloseMessage(const char* buffer, ssize_t length) const
{
    return length > 0 && std::memcmp(buffer, "close\0", 6) == 0;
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
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != ::geteuid()) {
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

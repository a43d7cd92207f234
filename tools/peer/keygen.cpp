// Making a fresh key file for the PIN cipher, shared by tokenprompt and the middleware.
#include "keygen.h"

#include "channel/pinkey.h"
#include "platform/securebuffer.h"

#include <acl/libacl.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/acl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tokenprompt::peer {
namespace {

constexpr std::size_t kKeyLineSize = 2 * kDes3KeySize + 1;

bool fillRandom(unsigned char* bytes, std::size_t count)
{
    std::size_t filled = 0;
    while (filled < count) {
        // Blocks only until the kernel's generator has been seeded once after boot.
        const ssize_t n = ::getrandom(bytes + filled, count - filled, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        filled += static_cast<std::size_t>(n);
    }
    return true;
}

void toHexLine(const unsigned char* key, unsigned char* line)
{
    static const char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < kDes3KeySize; ++i) {
        line[2 * i] = static_cast<unsigned char>(kDigits[key[i] >> 4]);
        line[2 * i + 1] = static_cast<unsigned char>(kDigits[key[i] & 0x0f]);
    }
    line[kKeyLineSize - 1] = '\n';
}

bool writeAll(int fd, const unsigned char* bytes, std::size_t count)
{
    std::size_t written = 0;
    while (written < count) {
        const ssize_t n = ::write(fd, bytes + written, count - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

std::string describeCreateError(const char* path, int error)
{
    const std::string prefix = std::string("key file ") + path + ": ";
    switch (error) {
    case EEXIST:
        return prefix + "already exists; a key is never written over an existing file";
    case ELOOP:
        return prefix + "is a symbolic link; a key is never written through a link";
    case ENOENT:
        return prefix + "its directory does not exist";
    default:
        return prefix + "cannot be created (" + std::strerror(error) + ")";
    }
}

bool fail(std::string* problem, const std::string& what)
{
    if (problem)
        *problem = what;
    return false;
}

// Looks up the group that shares the key; returns false with the reason in *problem.
bool findGroup(const char* name, gid_t* gid, std::string* problem)
{
    if (::geteuid() != 0)
        return fail(problem, "--group needs root: a shared key file belongs to root, so that no member of "
                             "the group can change who reads it");
    // Any line of the group database before the wanted one must fit, however many members it lists.
    constexpr std::size_t kMaxBuffer = std::size_t{64} << 20; // 64 MiB
    std::vector<char> buffer(4096);
    struct group entry = {};
    struct group* found = nullptr;
    int error = 0;
    while ((error = ::getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < kMaxBuffer)
        buffer.resize(2 * buffer.size());
    if (!found) {
        const bool missing = error == 0 || error == ENOENT || error == ESRCH;
        return fail(problem,
                    std::string("group ") + name + ": " + (missing ? "no such group" : std::strerror(error)));
    }
    *gid = found->gr_gid;
    return true;
}

// Exactly the owner, group and other entries of mode: a default ACL of the directory may have added
// entries for other accounts, which the mode bits would not show. A file system without ACLs has none.
bool setMinimalAcl(int fd, mode_t mode)
{
    acl_t acl = ::acl_from_mode(mode);
    if (!acl)
        return false;
    const bool set = ::acl_set_fd(fd, acl) == 0 || errno == ENOTSUP;
    ::acl_free(acl);
    return set;
}

} // namespace

bool writeFreshKeyFile(const char* path, std::string* problem, const char* group)
{
    gid_t gid = 0;
    if (group && !findGroup(group, &gid, problem))
        return false;
    SecureBuffer<kDes3KeySize> key;
    if (!fillRandom(key.data(), kDes3KeySize))
        return fail(problem, std::string("no random bytes from the kernel (") + std::strerror(errno) + ")");
    SecureBuffer<kKeyLineSize> line;
    toHexLine(key.data(), line.data());

    // O_EXCL also refuses a dangling link, and O_NOFOLLOW makes that refusal say why.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        struct stat st = {};
        const bool isLink = ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
        return fail(problem, describeCreateError(path, isLink ? ELOOP : error));
    }
    // The umask may have taken bits away; the mode is exactly owner read and write (and group read).
    const mode_t mode = group ? 0640 : 0600;
    const bool owned = !group || ::fchown(fd, 0, gid) == 0;
    bool ok = owned && ::fchmod(fd, mode) == 0 && setMinimalAcl(fd, mode) &&
              writeAll(fd, line.data(), kKeyLineSize) && ::fsync(fd) == 0;
    const int error = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(path);
        return fail(problem,
                    std::string("key file ") + path + ": cannot be written (" + std::strerror(error) + ")");
    }
    return true;
}

} // namespace tokenprompt::peer

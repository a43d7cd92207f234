// Opening files in world-writable /tmp without being led astray by links or other users' files.
#include "safefile.h"

#include "platform/trustedowners.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tokenprompt {
namespace {

int openChecked(const char* path, int flags, bool (*acceptable)(const struct stat&))
{
    const int fd = ::open(path, flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !acceptable(st)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What goes into a FIFO that every account may read (the PIN's ciphertext, which answers as well as
// the PIN itself) could be taken by any of them before its reader.
bool isOwnedFifo(const struct stat& st)
{
    return S_ISFIFO(st.st_mode) && isTrustedOwner(st.st_uid) && (st.st_mode & S_IROTH) == 0;
}

bool isOwnedRegularFile(const struct stat& st)
{
    return S_ISREG(st.st_mode) && isTrustedOwner(st.st_uid);
}

// A file that will be changed must have no other name: through a hard link planted in /tmp the
// change would reach a file elsewhere.
bool isOwnedSingleLinkFile(const struct stat& st)
{
    return isOwnedRegularFile(st) && st.st_nlink == 1;
}

// An installed file is the program's own: only its owner may change it.
bool isInstalledFile(const struct stat& st)
{
    return isOwnedRegularFile(st) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// O_NONBLOCK keeps a FIFO planted at the path from stalling the open; acceptable refuses it right after.
std::FILE* openStream(const char* path, bool readWrite, bool (*acceptable)(const struct stat&))
{
    const int fd = openChecked(path, (readWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK, acceptable);
    if (fd < 0)
        return nullptr;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, readWrite ? "r+b" : "rb");
    if (!file)
        ::close(fd);
    return file;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int openOwnedFifoForWriting(const char* path)
{
    return openChecked(path, O_WRONLY | O_NONBLOCK, isOwnedFifo);
}

std::FILE* openOwnedRegularFile(const char* path, bool readWrite)
{
    return openStream(path, readWrite, readWrite ? isOwnedSingleLinkFile : isOwnedRegularFile);
}

std::FILE* openInstalledFile(const char* path)
{
    return openStream(path, false, isInstalledFile);
}

std::string readToEnd(std::FILE* file)
{
    std::string text;
    char block[4096];
    std::size_t length;
    while ((length = std::fread(block, 1, sizeof block, file)) > 0)
        text.append(block, length);
    return text;
}

std::string readAtMost(std::FILE* file, std::size_t limit)
{
    std::string text(limit, '\0');
    text.resize(std::fread(text.data(), 1, limit, file));
    return text;
}

bool replaceFileAtomically(const char* path, const char* data, std::size_t size)
{
    const std::string target(path);
    const std::string::size_type slash = target.rfind('/');
    std::string temporary =
        (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".tokenprompt-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;

    const mode_t mask = ::umask(0);
    ::umask(mask);
    bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && writeAll(fd, data, size);
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temporary.c_str(), path) == 0;
    if (!ok) {
        // The caller reports why the write failed, not why the clean-up did.
        const int reason = errno;
        ::unlink(temporary.c_str());
        errno = reason;
    }
    return ok;
}

} // namespace tokenprompt

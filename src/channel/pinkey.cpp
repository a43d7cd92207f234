// The key shared with the middleware: read from the key file once per process and wiped at exit.
#include "channel/pinkey.h"

#include "platform/securebuffer.h"

#include <acl/libacl.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mbedtls/platform_util.h>

namespace tokenprompt {
namespace {

constexpr std::size_t kKeyHexDigits = 2 * kDes3KeySize;
// Enough for the digits and generous white space; anything longer is not a key file.
constexpr std::size_t kMaxKeyFileSize = 1024;

// The process key: plain static data, so it is valid before any constructor runs, and wiped by a
// destructor function when the process exits (exit() runs it too). A function rather than a static
// guard object: such an object would need a global constructor to register its destructor, and this
// file also goes into the client library, which must run no code when it is loaded.
struct KeyStore
{
    unsigned char bytes[kDes3KeySize];
    bool loaded;

    void wipe()
    {
        mbedtls_platform_zeroize(bytes, sizeof bytes);
        loaded = false;
    }
};

KeyStore keyStore;

__attribute__((destructor)) void wipeKeyAtExit()
{
    keyStore.wipe();
}

bool isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Parses white space, exactly 48 hex digits, white space. Returns nullptr on success, else what is
// wrong; the text never quotes the file's content.
const char* parseKeyText(const unsigned char* text, std::size_t size, unsigned char key[kDes3KeySize])
{
    std::size_t i = 0;
    while (i < size && isSpace(text[i]))
        ++i;
    std::size_t digits = 0;
    for (; i < size && !isSpace(text[i]); ++i, ++digits) {
        const int value = hexValue(text[i]);
        if (value < 0)
            return "holds a character that is not a hex digit";
        if (digits < kKeyHexDigits)
            key[digits / 2] = static_cast<unsigned char>(digits % 2 ? (key[digits / 2] | value) : value << 4);
    }
    while (i < size && isSpace(text[i]))
        ++i;
    if (i < size)
        return "holds more than one word; expected 48 hex digits only";
    if (digits != kKeyHexDigits)
        return digits < kKeyHexDigits ? "holds fewer than 48 hex digits" : "holds more than 48 hex digits";
    return nullptr;
}

std::string describeOpenError(int error)
{
    switch (error) {
    case ENOENT:
        return "does not exist";
    case ELOOP:
    case EMLINK:
        return "is a symbolic link; a key file must be a regular file";
    case EACCES:
        return "cannot be read (permission denied)";
    default:
        return std::string("cannot be opened (") + std::strerror(error) + ")";
    }
}

// Checks the open file's type, owner and mode; returns an empty text when it may hold the key.
std::string describeUnsafeFile(const struct stat& st)
{
    if (!S_ISREG(st.st_mode))
        return "is not a regular file";
    if (st.st_uid != geteuid() && st.st_uid != 0)
        return "is owned by another user; it must belong to this user or to root";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "is writable by group or others; allow writing by its owner only (chmod go-w)";
    if (st.st_mode & S_IRWXO)
        return "is open to others; allow its owner (and one group) only (chmod o-rwx)";
    // A key shared with a group is the form `tokenprompt-peer keygen --group` makes: root's, mode 0640,
    // so that no member of the group can change who else reads it.
    if (st.st_mode & S_IRWXG) {
        if ((st.st_mode & S_IRWXG) != S_IRGRP)
            return "gives its group more than reading; a shared key is mode 0640";
        if (st.st_uid != 0)
            return "is readable by its group but not owned by root; a shared key belongs to root "
                   "(tokenprompt-peer keygen --group)";
    }
    return std::string();
}

// The mode bits say who may read the key only when no ACL entry names another account or group.
std::string describeExtendedAcl(int fd)
{
    const int extended = ::acl_extended_fd(fd);
    if (extended == 0 || (extended < 0 && errno == ENOTSUP))
        return std::string(); // a file system without ACLs has the mode bits only
    if (extended < 0)
        return std::string("cannot be examined for ACL entries (") + std::strerror(errno) + ")";
    return "carries extended ACL entries, which give access beyond its mode; remove them (setfacl -b)";
}

// Reads the whole file into buffer; returns the size, or -1 with errno set, or -2 when it is too long.
template <std::size_t N> long readAll(int fd, SecureBuffer<N>& buffer)
{
    std::size_t size = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data() + size, N - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            return static_cast<long>(size);
        size += static_cast<std::size_t>(n);
        if (size == N)
            return -2;
    }
}

bool fail(const char* path, const std::string& what, std::string* problem)
{
    if (problem)
        *problem = std::string("key file ") + path + ": " + what;
    return false;
}

} // namespace

bool readKeyFile(const char* path, unsigned char key[kDes3KeySize], std::string* problem)
{
    mbedtls_platform_zeroize(key, kDes3KeySize);
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(path, describeOpenError(errno), problem);

    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(path, std::string("cannot be examined (") + std::strerror(error) + ")", problem);
    }
    std::string unsafe = describeUnsafeFile(st);
    if (unsafe.empty())
        unsafe = describeExtendedAcl(fd);
    if (!unsafe.empty()) {
        ::close(fd);
        return fail(path, unsafe, problem);
    }

    SecureBuffer<kMaxKeyFileSize> text;
    const long size = readAll(fd, text);
    const int readError = errno;
    ::close(fd);
    if (size == -1)
        return fail(path, std::string("cannot be read (") + std::strerror(readError) + ")", problem);
    if (size == -2)
        return fail(path, "is too long to be a key file; expected 48 hex digits only", problem);

    if (const char* wrong = parseKeyText(text.data(), static_cast<std::size_t>(size), key)) {
        mbedtls_platform_zeroize(key, kDes3KeySize);
        return fail(path, wrong, problem);
    }
    return true;
}

bool PinKey::load(const char* path, std::string* problem)
{
    keyStore.wipe();
    SecureBuffer<kDes3KeySize> key;
    if (!readKeyFile(path, key.data(), problem))
        return false;
    std::memcpy(keyStore.bytes, key.data(), kDes3KeySize);
    keyStore.loaded = true;
    return true;
}

bool PinKey::isLoaded()
{
    return keyStore.loaded;
}

const unsigned char* PinKey::bytes()
{
    return keyStore.bytes;
}

void PinKey::wipe()
{
    keyStore.wipe();
}

} // namespace tokenprompt

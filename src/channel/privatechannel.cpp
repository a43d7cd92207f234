// The private channel: descriptors that the starting process passes, named in the environment, in
// place of the fixed /tmp paths.
#include "channel/privatechannel.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tokenprompt {
namespace {

PrivateChannel g_channel;

struct Variable
{
    const char* name;
    DescriptorUse use;
    int PrivateChannel::*fd;
};

constexpr Variable kVariables[] = {
    {kAnswerFdVariable, DescriptorUse::Write, &PrivateChannel::answerFd},
    {kControlFdVariable, DescriptorUse::Read, &PrivateChannel::controlFd},
    {kReadyFdVariable, DescriptorUse::Write, &PrivateChannel::readyFd},
    {kTextFdVariable, DescriptorUse::ReadOrFile, &PrivateChannel::textFd},
};

// Digits only: no sign, no white space, nothing after them; an int.
bool parseDescriptorNumber(const char* value, int* number)
{
    if (*value == '\0')
        return false;
    long long parsed = 0;
    for (const char* digit = value; *digit; ++digit) {
        if (*digit < '0' || *digit > '9')
            return false;
        parsed = parsed * 10 + (*digit - '0');
        if (parsed > INT_MAX)
            return false;
    }
    *number = static_cast<int>(parsed);
    return true;
}

bool isOpenFor(int flags, DescriptorUse use)
{
    if (flags & O_PATH)
        return false;
    const int access = flags & O_ACCMODE;
    if (use == DescriptorUse::Write)
        return access == O_WRONLY || access == O_RDWR;
    return access == O_RDONLY || access == O_RDWR;
}

bool isAcceptedKind(mode_t mode, DescriptorUse use)
{
    return S_ISFIFO(mode) || S_ISSOCK(mode) || (use == DescriptorUse::ReadOrFile && S_ISREG(mode));
}

const char* kindWanted(DescriptorUse use)
{
    return use == DescriptorUse::ReadOrFile ? "a pipe, FIFO, socket or regular file"
                                            : "a pipe, FIFO or socket";
}

// What is wrong, after the variable's name. The value itself is shown only as the number it was read
// as: it may hold anything, line ends included.
std::string whatIsWrong(DescriptorUse use, DescriptorProblem problem, int fd, const char* repeatedFrom)
{
    const std::string descriptor = "descriptor " + std::to_string(fd);
    switch (problem) {
    case DescriptorProblem::None:
        break;
    case DescriptorProblem::NotANumber:
        return "not a decimal descriptor number";
    case DescriptorProblem::Standard:
        return descriptor + " is standard input, output or error";
    case DescriptorProblem::NotOpen:
        return descriptor + " is not open";
    case DescriptorProblem::WrongAccess:
        return descriptor +
               (use == DescriptorUse::Write ? " is not open for writing" : " is not open for reading");
    case DescriptorProblem::WrongKind:
        return descriptor + " is not " + kindWanted(use);
    case DescriptorProblem::Repeated:
        return descriptor + " is named by " + repeatedFrom + " as well";
    }
    return {};
}

} // namespace

DescriptorProblem checkDescriptor(const char* value, DescriptorUse use, int* fd)
{
    int number = -1;
    if (!parseDescriptorNumber(value, &number))
        return DescriptorProblem::NotANumber;
    *fd = number;
    if (number <= STDERR_FILENO)
        return DescriptorProblem::Standard;
    const int flags = ::fcntl(number, F_GETFL);
    if (flags < 0)
        return DescriptorProblem::NotOpen;
    struct stat st = {};
    if (::fstat(number, &st) != 0)
        return DescriptorProblem::NotOpen;
    if (!isOpenFor(flags, use))
        return DescriptorProblem::WrongAccess;
    if (!isAcceptedKind(st.st_mode, use))
        return DescriptorProblem::WrongKind;
    return DescriptorProblem::None;
}

bool takePrivateChannel(std::string* problem)
{
    PrivateChannel taken;
    bool valid = true;
    for (const Variable& variable : kVariables) {
        const char* value = std::getenv(variable.name);
        if (!value || !valid)
            continue;
        int fd = -1;
        DescriptorProblem found = checkDescriptor(value, variable.use, &fd);
        const char* repeatedFrom = nullptr;
        // Each descriptor has one use: the ready descriptor is closed once written, for one.
        for (const Variable& earlier : kVariables) {
            if (found == DescriptorProblem::None && &earlier != &variable && taken.*earlier.fd == fd) {
                found = DescriptorProblem::Repeated;
                repeatedFrom = earlier.name;
            }
        }
        if (found != DescriptorProblem::None) {
            *problem = std::string(variable.name) + ": " + whatIsWrong(variable.use, found, fd, repeatedFrom);
            valid = false;
            continue;
        }
        taken.*variable.fd = fd;
    }
    // Not passed on to anything the program starts (a file chooser's helpers, say), valid or not.
    for (const Variable& variable : kVariables)
        ::unsetenv(variable.name);
    if (!valid)
        return false;
    for (const Variable& variable : kVariables) {
        const int fd = taken.*variable.fd;
        if (fd >= 0)
            ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    g_channel = taken;
    return true;
}

const PrivateChannel& privateChannel()
{
    return g_channel;
}

void setPrivateChannel(const PrivateChannel& channel)
{
    g_channel = channel;
}

int openAnswerDescriptor(int answerFd)
{
    // A pipe whose reader has gone reports an error; a socket whose peer has gone, a hang-up.
    pollfd writable = {answerFd, POLLOUT, 0};
    if (::poll(&writable, 1, 0) < 0 || (writable.revents & (POLLERR | POLLHUP | POLLNVAL)))
        return -1;
    return ::fcntl(answerFd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}

bool writeWhole(int fd, const void* bytes, std::size_t count)
{
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t written = ::write(fd, next, count);
        if (written > 0) {
            next += written;
            count -= static_cast<std::size_t>(written);
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd writable = {fd, POLLOUT, 0};
            if (::poll(&writable, 1, -1) < 0 && errno != EINTR)
                return false;
        } else if (written < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

void announceReady()
{
    if (g_channel.readyFd < 0)
        return;
    static constexpr char kReadyLine[] = "ready\n";
    // A reader that has gone makes the write fail (SIGPIPE is ignored); the window stays regardless.
    (void)writeWhole(g_channel.readyFd, kReadyLine, sizeof kReadyLine - 1);
    ::close(g_channel.readyFd);
    g_channel.readyFd = -1;
}

} // namespace tokenprompt

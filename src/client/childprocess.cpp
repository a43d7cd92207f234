// One child process of the library: started with a clean signal state and exactly the descriptors it
// is given, watched through a pidfd, ended in bounded time and always reaped.
#include "client/childprocess.h"

#include "client/deadline.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/sched.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tokenprompt::client {
namespace {

// Every descriptor the child maps is first copied at or above this, above every target (0 to 10), so
// that mapping one never overwrites the source of another.
constexpr int kFirstSourceFd = 16;
constexpr std::size_t kTargets = 3 + ChildProcess::kMaxExtraFds;
constexpr int kKernelSigsetBytes = 8;
constexpr int kLastSignal = 64;

// What the child runs between the clone and the exec, prepared by the parent beforehand.
struct ChildSetup
{
    const SpawnPlan* plan;
    int sources[kTargets];
    int targetCount;
    int errorFd; // close-on-exec: end of file tells the parent that the exec succeeded
};

long rawCall(long number, long a = 0, long b = 0, long c = 0, long d = 0)
{
    return ::syscall(number, a, b, c, d);
}

// Closes [first, last] but keep. A kernel without close_range gets one close per descriptor.
void closeRangeExcept(int first, int keep)
{
    if (rawCall(SYS_close_range, first, keep - 1, 0) == 0 && rawCall(SYS_close_range, keep + 1, ~0U, 0) == 0)
        return;
    struct rlimit limit = {};
    long last = 65536;
    if (rawCall(SYS_prlimit64, 0, RLIMIT_NOFILE, 0, reinterpret_cast<long>(&limit)) == 0 &&
        limit.rlim_cur < static_cast<rlim_t>(last))
        last = static_cast<long>(limit.rlim_cur);
    for (long fd = first; fd < last; ++fd) {
        if (fd != keep)
            rawCall(SYS_close, fd);
    }
}

// In the child: only raw system calls, since the clone left the C library's locks and thread list as
// the parent had them. Every signal is blocked on entry (the parent blocked them for the clone).
[[noreturn]] void runChild(const ChildSetup& setup)
{
    // All zero: SIG_DFL, no flags, no mask, whatever the architecture's layout of the other fields.
    const std::uint64_t defaultAction[4] = {};
    for (long signalNumber = 1; signalNumber <= kLastSignal; ++signalNumber) {
        if (signalNumber != SIGKILL && signalNumber != SIGSTOP)
            rawCall(SYS_rt_sigaction, signalNumber, reinterpret_cast<long>(defaultAction), 0,
                    kKernelSigsetBytes);
    }
    int error = 0;
    for (int target = 0; target < setup.targetCount && error == 0; ++target) {
        if (rawCall(SYS_dup3, setup.sources[target], target, 0) < 0)
            error = errno;
    }
    if (error == 0)
        closeRangeExcept(setup.targetCount, setup.errorFd);
    const SpawnPlan& plan = *setup.plan;
    if (error == 0 && plan.switchUser) {
        // The key file may be readable through a supplementary group of the user's (root:group 0640).
        const gid_t primaryOnly[1] = {plan.gid};
        const gid_t* groups = plan.groupCount ? plan.groups : primaryOnly;
        const long groupCount = plan.groupCount ? static_cast<long>(plan.groupCount) : 1;
        if (rawCall(SYS_setgroups, groupCount, reinterpret_cast<long>(groups)) < 0 ||
            rawCall(SYS_setresgid, plan.gid, plan.gid, plan.gid) < 0 ||
            rawCall(SYS_setresuid, plan.uid, plan.uid, plan.uid) < 0)
            error = errno;
    }
    if (error == 0) {
        const std::uint64_t emptyMask = 0;
        rawCall(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&emptyMask), 0, kKernelSigsetBytes);
        rawCall(SYS_execve, reinterpret_cast<long>(plan.path), reinterpret_cast<long>(plan.argv),
                reinterpret_cast<long>(plan.envp));
        error = errno;
    }
    rawCall(SYS_write, setup.errorFd, reinterpret_cast<long>(&error), sizeof error);
    for (;;)
        rawCall(SYS_exit_group, 127);
}

// A close-on-exec copy of fd at or above kFirstSourceFd, or -1.
int copyAbove(int fd)
{
    return ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstSourceFd);
}

void closeAll(int* fds, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (fds[i] >= 0)
            ::close(fds[i]);
        fds[i] = -1;
    }
}

} // namespace

std::string findProgram(const std::string& name, const char* const* envp)
{
    if (name.find('/') != std::string::npos)
        return name;
    std::string path = "/usr/local/bin:/usr/bin:/bin";
    for (const char* const* entry = envp; entry && *entry; ++entry) {
        if (std::strncmp(*entry, "PATH=", 5) == 0)
            path = *entry + 5;
    }
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = path.find(':', begin);
        if (end == std::string::npos)
            end = path.size();
        std::string candidate = end > begin ? path.substr(begin, end - begin) : ".";
        candidate += '/';
        candidate += name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        begin = end + 1;
    }
    return std::string();
}

ChildProcess::~ChildProcess()
{
    if (started() && !m_ended) {
        sendSignal(SIGKILL);
        waitFor(-1);
    }
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

int ChildProcess::start(const SpawnPlan& plan)
{
    if (started() || plan.extraCount > kMaxExtraFds)
        return EINVAL;
    ChildSetup setup{};
    setup.plan = &plan;
    setup.targetCount = static_cast<int>(3 + plan.extraCount);
    int owned[kTargets + 2];
    for (int& fd : owned)
        fd = -1;
    int errorPipe[2] = {-1, -1};

    int result = 0;
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        result = errno;
    const int standard[3] = {plan.stdinFd, plan.stdoutFd, plan.stderrFd};
    for (int target = 0; target < setup.targetCount && result == 0; ++target) {
        const int source =
            target < 3 ? (standard[target] >= 0 ? standard[target] : devNull) : plan.extraFds[target - 3];
        owned[target] = copyAbove(source);
        setup.sources[target] = owned[target];
        if (owned[target] < 0)
            result = errno;
    }
    if (devNull >= 0)
        ::close(devNull);
    if (result == 0 && ::pipe2(errorPipe, O_CLOEXEC) != 0)
        result = errno;
    if (result == 0) {
        owned[kTargets] = copyAbove(errorPipe[1]);
        ::close(errorPipe[1]);
        errorPipe[1] = -1;
        setup.errorFd = owned[kTargets];
        if (setup.errorFd < 0)
            result = errno;
    }

    if (result == 0) {
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        int pidfd = -1;
        struct clone_args args = {};
        args.flags = CLONE_PIDFD;
        args.pidfd = reinterpret_cast<std::uintptr_t>(&pidfd);
        args.exit_signal = 0;
        long pid = ::syscall(SYS_clone3, &args, sizeof args);
        if (pid == 0)
            runChild(setup);
        m_cloneChild = pid > 0;
        if (pid < 0 && (errno == ENOSYS || errno == EPERM || errno == EINVAL)) {
            // No clone3 (an old kernel, an emulator, a seccomp filter): fork, then ask for a pidfd.
            pid = ::fork();
            if (pid == 0)
                runChild(setup);
            if (pid > 0)
                // The system call itself: some C libraries of the same version declare the wrapper
                // without C linkage for C++.
                pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0U));
        }
        if (pid < 0)
            result = errno;
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (pid > 0) {
            m_pid = static_cast<pid_t>(pid);
            m_pidfd = pidfd;
        }
    }
    closeAll(owned, sizeof owned / sizeof owned[0]);

    if (started()) {
        int execError = 0;
        std::size_t got = 0;
        for (;;) {
            const ssize_t n =
                ::read(errorPipe[0], reinterpret_cast<char*>(&execError) + got, sizeof execError - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
            if (got == sizeof execError)
                break;
        }
        if (got == sizeof execError) {
            waitFor(-1);
            result = execError != 0 ? execError : ENOEXEC;
        }
    }
    if (errorPipe[0] >= 0)
        ::close(errorPipe[0]);
    return result;
}

void ChildProcess::recordEnd(int code, int status)
{
    m_ended = true;
    if (code == CLD_EXITED) {
        m_exitStatus = status;
        m_signal = 0;
    } else {
        m_exitStatus = -1;
        m_signal = status;
    }
}

bool ChildProcess::poll()
{
    if (!started() || m_ended)
        return m_ended;
    siginfo_t info = {};
    const int flags = WEXITED | WNOHANG | (m_cloneChild ? __WALL : 0);
    int done;
    do {
        done = m_pidfd >= 0 ? ::waitid(P_PIDFD, static_cast<id_t>(m_pidfd), &info, flags)
                            : ::waitid(P_PID, static_cast<id_t>(m_pid), &info, flags);
    } while (done < 0 && errno == EINTR);
    if (done == 0 && info.si_pid != 0)
        recordEnd(info.si_code, info.si_status);
    else if (done < 0 && errno == ECHILD)
        recordEnd(CLD_KILLED, 0); // reaped by someone else: the caller ignores SIGCHLD on a forked child
    return m_ended;
}

bool ChildProcess::waitFor(int timeoutMs)
{
    const Deadline deadline(timeoutMs);
    // Without a pidfd there is nothing to poll for: look again every few milliseconds.
    constexpr int kPollStepMs = 5;
    while (!poll()) {
        const int wait = deadline.remainingMs();
        if (wait == 0)
            return false;
        if (m_pidfd >= 0) {
            pollfd entry = {m_pidfd, POLLIN, 0};
            (void)::poll(&entry, 1, wait);
        } else {
            (void)::poll(nullptr, 0, wait < 0 || wait > kPollStepMs ? kPollStepMs : wait);
        }
    }
    return true;
}

void ChildProcess::sendSignal(int signalNumber)
{
    // Until it is reaped its pid cannot name another process.
    if (started() && !m_ended)
        (void)::kill(m_pid, signalNumber);
}

void ChildProcess::terminate(int graceMs)
{
    if (!started() || poll())
        return;
    sendSignal(SIGTERM);
    if (waitFor(graceMs))
        return;
    sendSignal(SIGKILL);
    waitFor(-1);
}

} // namespace tokenprompt::client

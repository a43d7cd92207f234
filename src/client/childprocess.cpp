// One child process of the library: started with a clean signal state and exactly the descriptors it
// is given, watched through a pidfd, ended in bounded time and always reaped.
#include "client/childprocess.h"

#include "client/deadline.h"
#include "client/descriptors.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/keyctl.h>
#include <linux/sched.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tokenprompt::client {
namespace {

// Every descriptor the child maps is first copied at or above this, above every target (0 to 10), so
// that mapping one never overwrites the source of another.
constexpr int kFirstSourceFd = 16;
constexpr std::size_t kTargets = 3 + ChildProcess::kMaxExtraFds;
static_assert(ChildProcess::kDescriptorLimitNeeded >= kFirstSourceFd + static_cast<int>(kTargets) + 1,
              "the child's sources and the relay's socket, above kFirstSourceFd");
constexpr int kKernelSigsetBytes = 8;
constexpr int kLastSignal = 64;

// What the relay runs after the clone, prepared by the parent beforehand.
struct ChildSetup
{
    const SpawnPlan* plan;
    int sources[kTargets];
    int targetCount;
    int channelFd; // the relay's end of its socket to the parent
};

// One message between the parent and the relay (a datagram of the relay's SOCK_SEQPACKET socket).
struct RelayMessage
{
    std::int32_t kind;
    std::int32_t value;
};
enum RelayKind : std::int32_t
{
    kStarted = 1,    // relay -> parent: the program runs (value: its pid)
    kExecFailed = 2, // relay -> parent: it could not be started (value: errno); the relay ends
    kEnded = 3,      // relay -> parent: the program ended (value: its wait status); the relay ends
    kSignal = 4,     // parent -> relay: send this signal to the program
};

long rawCall(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0)
{
    return ::syscall(number, a, b, c, d, e);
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

void sendMessage(int fd, std::int32_t kind, std::int32_t value)
{
    const RelayMessage message = {kind, value};
    // SIGPIPE is blocked in the relay: a parent that is gone only makes this fail.
    rawCall(SYS_write, fd, reinterpret_cast<long>(&message), sizeof message);
}

[[noreturn]] void exitNow(int status)
{
    for (;;)
        rawCall(SYS_exit_group, status);
}

// Whether the process holds no capability in any set (ambient included) and its securebits are the
// defaults.
bool holdsNoCapability()
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (rawCall(SYS_capget, reinterpret_cast<long>(&header), reinterpret_cast<long>(data)) < 0)
        return false;
    for (const auto& set : data) {
        if (set.effective != 0 || set.permitted != 0 || set.inheritable != 0)
            return false;
    }
    if (rawCall(SYS_prctl, PR_GET_SECUREBITS) != 0)
        return false;
    // Up to the first capability this kernel does not know (EINVAL).
    for (long capability = 0; capability < 64; ++capability) {
        const long set = rawCall(SYS_prctl, PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, capability, 0, 0);
        if (set < 0)
            break;
        if (set != 0)
            return false;
    }
    return true;
}

// In the program's process, before it becomes the desktop user: cut off from the caller (root) in
// every way the user's code could reach back. Returns 0 or an errno (EPERM: a capability would stay).
int becomeUser(const SpawnPlan& plan)
{
    // A session and process group of its own: no controlling terminal, so nothing typed into the
    // caller's terminal (TIOCSTI) and no signal from it; the relay ends the whole group at the end.
    if (rawCall(SYS_setsid) < 0)
        return errno;
    // The switch below drops every capability only with the default securebits (a caller's
    // SECBIT_NO_SETUID_FIXUP keeps them) and no ambient ones. Locked bits cannot be reset: checked below.
    (void)rawCall(SYS_prctl, PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    if (rawCall(SYS_prctl, PR_GET_SECUREBITS) != 0)
        (void)rawCall(SYS_prctl, PR_SET_SECUREBITS, 0);
    // The key file may be readable through a supplementary group of the user's (root:group 0640).
    const gid_t primaryOnly[1] = {plan.gid};
    const gid_t* groups = plan.groupCount ? plan.groups : primaryOnly;
    const long groupCount = plan.groupCount ? static_cast<long>(plan.groupCount) : 1;
    if (rawCall(SYS_setgroups, groupCount, reinterpret_cast<long>(groups)) < 0 ||
        rawCall(SYS_setresgid, plan.gid, plan.gid, plan.gid) < 0 ||
        rawCall(SYS_setresuid, plan.uid, plan.uid, plan.uid) < 0)
        return errno;
    // The inheritable set survives a change of user: emptied too.
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    const __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    (void)rawCall(SYS_capset, reinterpret_cast<long>(&header), reinterpret_cast<long>(none));
    if (!holdsNoCapability())
        return EPERM;
    // A session keyring of the user's own, not the caller's (whose keys it could otherwise read).
    if (rawCall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, 0) < 0 && errno != ENOSYS)
        return errno;
    // The caller's working directory may lie below one the user may not enter: kept, it would let the
    // user's code open files there by relative names. The program starts in the root directory.
    if (rawCall(SYS_chdir, reinterpret_cast<long>("/")) < 0)
        return errno;
    return 0;
}

// In the program's process, forked by the relay: the user switch, then the exec. Every signal is still
// blocked; the exec gets an empty mask.
[[noreturn]] void runProgram(const ChildSetup& setup, int execErrorFd, long relayPid)
{
    const SpawnPlan& plan = *setup.plan;
    const int error = plan.switchUser ? becomeUser(plan) : 0;
    int problem = error;
    // Set after the switch, which clears it: the program ends with its relay. If the relay is gone
    // already, the program is not started.
    if (problem == 0 && rawCall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL) < 0)
        problem = errno;
    if (problem == 0 && rawCall(SYS_getppid) != relayPid)
        problem = ESRCH;
    if (problem == 0) {
        const std::uint64_t emptyMask = 0;
        rawCall(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&emptyMask), 0, kKernelSigsetBytes);
        rawCall(SYS_execve, reinterpret_cast<long>(plan.path), reinterpret_cast<long>(plan.argv),
                reinterpret_cast<long>(plan.envp));
        problem = errno;
    }
    rawCall(SYS_write, execErrorFd, reinterpret_cast<long>(&problem), sizeof problem);
    exitNow(127);
}

// The relay: the library's own child, which never execs. It starts the program as its child, passes
// on the signals the parent asks for, reaps the program and reports its wait status over its socket.
// Because it never execs it keeps the exit signal it was cloned with (none): the caller's SIGCHLD
// policy never sees it, and waitpid(-1) without __WALL never reaps it.
// Only raw system calls: the clone left the C library's locks and thread list as the parent had
// them. Every signal is blocked on entry (the parent blocked them for the clone) and stays blocked;
// the program's end is read from a signalfd.
[[noreturn]] void runRelay(const ChildSetup& setup)
{
    // All zero: SIG_DFL, no flags (no SA_NOCLDWAIT), no mask, whatever the architecture's layout of the
    // other fields. With SIGCHLD at its default, the program's end waits for the relay's wait4.
    const std::uint64_t defaultAction[4] = {};
    for (long signalNumber = 1; signalNumber <= kLastSignal; ++signalNumber) {
        if (signalNumber != SIGKILL && signalNumber != SIGSTOP)
            rawCall(SYS_rt_sigaction, signalNumber, reinterpret_cast<long>(defaultAction), 0,
                    kKernelSigsetBytes);
    }
    const int channel = setup.channelFd;
    int error = 0;
    for (int target = 0; target < setup.targetCount && error == 0; ++target) {
        if (rawCall(SYS_dup3, setup.sources[target], target, 0) < 0)
            error = errno;
    }
    if (error == 0)
        closeRangeExcept(setup.targetCount, channel);
    int execPipe[2] = {-1, -1};
    if (error == 0 && rawCall(SYS_pipe2, reinterpret_cast<long>(execPipe), O_CLOEXEC) < 0)
        error = errno;
    const std::uint64_t childSignal = std::uint64_t{1} << (SIGCHLD - 1);
    long endFd = -1;
    if (error == 0) {
        endFd =
            rawCall(SYS_signalfd4, -1, reinterpret_cast<long>(&childSignal), kKernelSigsetBytes, SFD_CLOEXEC);
        if (endFd < 0)
            error = errno;
    }
    long program = -1;
    if (error == 0) {
        const long self = rawCall(SYS_getpid);
        // A plain fork as a raw clone (arm64 has no fork system call); its exit signal is SIGCHLD.
        program = rawCall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
        if (program == 0) {
            rawCall(SYS_close, execPipe[0]);
            runProgram(setup, execPipe[1], self);
        }
        if (program < 0)
            error = errno;
    }
    if (error != 0) {
        sendMessage(channel, kExecFailed, error);
        exitNow(0);
    }
    // The program has its copies; the relay keeps none, so that the ends it reads see end of file.
    for (int target = 0; target < setup.targetCount; ++target)
        rawCall(SYS_close, target);
    rawCall(SYS_close, execPipe[1]);
    int execError = 0;
    long got;
    do {
        got = rawCall(SYS_read, execPipe[0], reinterpret_cast<long>(&execError), sizeof execError);
    } while (got < 0 && errno == EINTR);
    int status = 0;
    if (got == static_cast<long>(sizeof execError)) {
        rawCall(SYS_wait4, program, reinterpret_cast<long>(&status), 0, 0);
        sendMessage(channel, kExecFailed, execError != 0 ? execError : ENOEXEC);
        exitNow(0);
    }
    sendMessage(channel, kStarted, static_cast<std::int32_t>(program));

    // A program in a session of its own leads a process group: signals go to the whole group, and
    // what is left of it is ended once the program has ended (before it is reaped, so that its id
    // cannot name another group yet).
    const bool ownGroup = setup.plan->switchUser;
    const long target = ownGroup ? -program : program;
    pollfd fds[2] = {{static_cast<int>(endFd), POLLIN, 0}, {channel, POLLIN, 0}};
    for (;;) {
        siginfo_t info = {};
        if (rawCall(SYS_waitid, P_PID, program, reinterpret_cast<long>(&info), WEXITED | WNOHANG | WNOWAIT,
                    0) == 0 &&
            info.si_pid == program) {
            if (ownGroup)
                rawCall(SYS_kill, -program, SIGKILL);
            rawCall(SYS_wait4, program, reinterpret_cast<long>(&status), 0, 0);
            break;
        }
        const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
        if (rawCall(SYS_ppoll, reinterpret_cast<long>(fds), static_cast<long>(count), 0, 0,
                    kKernelSigsetBytes) <= 0)
            continue;
        if (fds[0].revents) {
            unsigned char signalInfo[128];
            rawCall(SYS_read, endFd, reinterpret_cast<long>(signalInfo), sizeof signalInfo);
        }
        if (count == 2 && fds[1].revents) {
            RelayMessage message = {};
            const long n = rawCall(SYS_read, channel, reinterpret_cast<long>(&message), sizeof message);
            if (n == static_cast<long>(sizeof message) && message.kind == kSignal)
                rawCall(SYS_kill, target, message.value);
            else if (n <= 0 && errno != EINTR && errno != EAGAIN)
                fds[1].fd = -1; // the parent closed its end: it no longer asks for anything
        }
    }
    sendMessage(channel, kEnded, status);
    exitNow(0);
}

// A close-on-exec copy of fd at or above kFirstSourceFd, or -1. A descriptor limit at or below
// kFirstSourceFd (EINVAL from the kernel) is EMFILE: there is no descriptor the library can use.
int copyAbove(int fd)
{
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstSourceFd);
    if (copy < 0 && errno == EINVAL)
        errno = EMFILE;
    return copy;
}

void closeAll(int* fds, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (fds[i] >= 0)
            ::close(fds[i]);
        fds[i] = -1;
    }
}

// Clones the relay with no exit signal and a pidfd. Returns its pid (0 in the relay) or -1 with errno.
long cloneRelay(int* pidfd)
{
    struct clone_args args = {};
    args.flags = CLONE_PIDFD;
    args.pidfd = reinterpret_cast<std::uintptr_t>(pidfd);
    args.exit_signal = 0;
    long pid = ::syscall(SYS_clone3, &args, sizeof args);
    if (pid >= 0 || (errno != ENOSYS && errno != EPERM && errno != EINVAL))
        return pid;
    // No clone3 (an old kernel, a seccomp filter): clone, whose flags' low byte is the exit signal
    // (none) and which stores the pidfd where its third argument points on every architecture.
    pid = ::syscall(SYS_clone, CLONE_PIDFD, 0, pidfd, 0, 0);
    if (pid >= 0 || (errno != ENOSYS && errno != EPERM && errno != EINVAL))
        return pid;
    // An emulator that only forks: the relay then ends with SIGCHLD, the one case where the caller's
    // SIGCHLD policy can see it.
    pid = ::fork();
    if (pid > 0)
        // The system call itself: some C libraries of the same version declare the wrapper without C
        // linkage for C++.
        *pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0U));
    return pid;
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
        // Through the relay first, which then ends the program's whole group; the relay itself only
        // if it does not answer (the program then ends by its parent-death signal).
        constexpr int kRelayAnswerMs = 500;
        sendSignal(SIGKILL);
        if (!waitFor(kRelayAnswerMs)) {
            killRelay();
            waitFor(-1);
        }
    }
    if (m_pidfd >= 0)
        ::close(m_pidfd);
    if (m_channelFd >= 0)
        ::close(m_channelFd);
}

int ChildProcess::start(const SpawnPlan& plan)
{
    if (started() || plan.extraCount > kMaxExtraFds)
        return EINVAL;
    // The program can raise its soft limit up to the hard one, never beyond: a hard limit without room
    // for its own check would start a program that only refuses.
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_max != RLIM_INFINITY &&
        limit.rlim_max < static_cast<rlim_t>(kDescriptorLimitNeeded))
        return EMFILE;
    ChildSetup setup{};
    setup.plan = &plan;
    setup.targetCount = static_cast<int>(3 + plan.extraCount);
    int owned[kTargets + 1];
    for (int& fd : owned)
        fd = -1;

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
    int pair[2] = {-1, -1};
    if (result == 0 && ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        result = errno;
    if (result == 0) {
        owned[kTargets] = copyAbove(pair[1]);
        m_channelFd = copyAbove(pair[0]);
        setup.channelFd = owned[kTargets];
        if (owned[kTargets] < 0 || m_channelFd < 0)
            result = errno;
    }
    for (int fd : pair) {
        if (fd >= 0)
            ::close(fd);
    }

    if (result == 0) {
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        int pidfd = -1;
        const long pid = cloneRelay(&pidfd);
        if (pid == 0)
            runRelay(setup);
        if (pid < 0)
            result = errno;
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (pid > 0) {
            m_pid = static_cast<pid_t>(pid);
            m_pidfd = aboveStandardStreams(pidfd);
        }
    }
    closeAll(owned, sizeof owned / sizeof owned[0]);

    if (started()) {
        // The relay's first word: the program runs, or why it does not.
        RelayMessage message = {};
        ssize_t n;
        do {
            n = ::recv(m_channelFd, &message, sizeof message, 0);
        } while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(sizeof message) && message.kind == kStarted) {
            m_programPid = message.value;
        } else {
            result =
                n == static_cast<ssize_t>(sizeof message) && message.kind == kExecFailed && message.value != 0
                    ? message.value
                    : EIO;
            killRelay(); // it ends by itself; this only bounds a relay gone wrong
            waitFor(-1);
        }
    }
    if (result != 0 && m_channelFd >= 0) {
        ::close(m_channelFd);
        m_channelFd = -1;
    }
    return result;
}

void ChildProcess::killRelay()
{
    if (!started() || m_ended)
        return;
    // Until it is reaped its pid cannot name another process; the pidfd names it even after that.
    if (m_pidfd >= 0)
        (void)::syscall(SYS_pidfd_send_signal, m_pidfd, SIGKILL, nullptr, 0U);
    else
        (void)::kill(m_pid, SIGKILL);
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

bool ChildProcess::takeReport()
{
    RelayMessage message = {};
    while (m_channelFd >= 0) {
        const ssize_t n = ::recv(m_channelFd, &message, sizeof message, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != static_cast<ssize_t>(sizeof message))
            return false;
        if (message.kind == kEnded) {
            const int status = message.value;
            if (WIFEXITED(status))
                recordEnd(CLD_EXITED, WEXITSTATUS(status));
            else
                recordEnd(CLD_KILLED, WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL);
            return true;
        }
    }
    return false;
}

bool ChildProcess::poll()
{
    if (!started() || m_ended)
        return m_ended;
    siginfo_t info = {};
    int done;
    do {
        done = m_pidfd >= 0 ? ::waitid(P_PIDFD, static_cast<id_t>(m_pidfd), &info, WEXITED | WNOHANG | __WALL)
                            : ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | __WALL);
    } while (done < 0 && errno == EINTR);
    const bool relayGone = (done == 0 && info.si_pid != 0) || (done < 0 && errno == ECHILD);
    if (!relayGone)
        return false;
    // The relay reports the program's end before it ends itself. Without that report the relay was
    // killed (and the program with it, by its parent-death signal).
    if (!takeReport())
        recordEnd(CLD_KILLED, done == 0 && info.si_code != CLD_EXITED ? info.si_status : SIGKILL);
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
    if (!started() || m_ended || m_channelFd < 0)
        return;
    const RelayMessage message = {kSignal, signalNumber};
    ssize_t n;
    do {
        n = ::send(m_channelFd, &message, sizeof message, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
}

} // namespace tokenprompt::client

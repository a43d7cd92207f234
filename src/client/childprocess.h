// One child process of the library: started with a clean signal state and exactly the descriptors it
// is given, watched through a pidfd, ended in bounded time and always reaped.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace tokenprompt::client {

// What the child gets. Each descriptor below is only read: the child receives a copy.
struct SpawnPlan
{
    const char* path = nullptr; // the program; a name without '/' is not searched for
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int stdinFd = -1;              // -1: /dev/null
    int stdoutFd = -1;             // -1: /dev/null
    int stderrFd = -1;             // -1: /dev/null
    const int* extraFds = nullptr; // become 3, 4, ... in the child, in this order
    std::size_t extraCount = 0;
    bool switchUser = false; // become uid/gid with the groups below before the program starts
    uid_t uid = 0;
    gid_t gid = 0;
    const gid_t* groups = nullptr; // the supplementary groups; none given: gid alone
    std::size_t groupCount = 0;
};

// The program to start for name: name itself when it holds a '/', else the first executable file of
// that name in the directories of PATH from envp (a default path without one); empty when none is.
std::string findProgram(const std::string& name, const char* const* envp);

class ChildProcess
{
public:
    // The most extra descriptors a child takes.
    static constexpr std::size_t kMaxExtraFds = 8;
    // The descriptors the program itself checks it has free once it runs (it raises its soft limit
    // toward the hard one first); below that it refuses to show anything.
    static constexpr int kProgramFreeDescriptors = 24;
    // The descriptor limit (RLIMIT_NOFILE) a start needs at least: room for the program's own check
    // beside the descriptors it is given. It also covers the copies a start makes at 16 and above, out
    // of the way of the numbers the descriptors take in the child.
    static constexpr int kDescriptorLimitNeeded =
        3 + static_cast<int>(kMaxExtraFds) + kProgramFreeDescriptors;

    ChildProcess() = default;
    // A child still running is killed (SIGKILL) and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program. Returns 0, or the errno of what failed: of the program's exec (ENOENT,
    // EACCES, ...) as well as of the library's own steps.
    // The process's own child is a relay that never execs: it starts the program as its child, passes
    // signals on, reaps it and reports its wait status through a socket. The relay is cloned with no
    // exit signal, which it keeps since it never execs, so that it is neither reported by SIGCHLD nor
    // reaped by a caller's waitpid(-1) or an ignored SIGCHLD; and even if a caller reaps it (a kernel
    // that can only fork it), the program's end is still read from the socket.
    int start(const SpawnPlan& plan);

    // Readable once the child has ended; -1 when the kernel has no pidfds (then poll() each time).
    int pidfd() const { return m_pidfd; }
    // The relay's pid and the program's (the relay's child).
    pid_t pid() const { return m_pid; }
    pid_t programPid() const { return m_programPid; }
    bool started() const { return m_pid > 0; }
    bool ended() const { return m_ended; }

    // Reaps the child if it has ended, without blocking. Returns ended().
    bool poll();
    // Waits up to timeoutMs (< 0: no limit) for the end. Returns ended().
    bool waitFor(int timeoutMs);
    // Has the relay send the signal to the program.
    void sendSignal(int signalNumber);
    // SIGKILL to the relay itself, for one that does not answer: the program then ends by its
    // parent-death signal. (The bounded end in steps is Exchange::beginEnd.)
    void killRelay();

    // The exit status, or -1 when a signal ended it; the signal, or 0.
    int exitStatus() const { return m_exitStatus; }
    int endingSignal() const { return m_signal; }

private:
    void recordEnd(int code, int status);
    // Reads the relay's report of the program's end, if it is there.
    bool takeReport();

    pid_t m_pid = -1;
    pid_t m_programPid = -1;
    int m_pidfd = -1;
    int m_channelFd = -1; // the socket to the relay
    bool m_ended = false;
    int m_exitStatus = -1;
    int m_signal = 0;
};

} // namespace tokenprompt::client

// The program under test as a child process, watched through a self-pipe fed by signal handlers.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tokenprompt::peer {

class ChildProcess
{
public:
    // Installs the handlers for SIGCHLD and for SIGINT, SIGTERM and SIGHUP (which are passed on to
    // the child) and ignores SIGPIPE. Returns false when the self-pipe cannot be made.
    static bool installSignalHandlers();
    // Becomes readable when a signal arrived; then call handleSignals().
    static int signalFd();

    // Starts argv[0] (searched in PATH when it has no slash) with standard input from /dev/null and
    // standard output sent to standard error. On failure returns false with the reason in *problem.
    bool start(const std::vector<std::string>& argv, std::string* problem, bool* notFound);

    // Passes termination signals on and reaps the child. Returns true once it has ended.
    bool handleSignals();
    bool hasEnded() const { return m_ended; }
    // The exit status, or 128 + the signal that ended it.
    int status() const { return m_status; }
    int endingSignal() const { return m_signal; }

private:
    pid_t m_pid = -1;
    bool m_ended = false;
    int m_status = 0;
    int m_signal = 0;
};

// The directory of the running executable, from /proc/self/exe; empty when unknown.
std::string ownExecutableDir();

} // namespace tokenprompt::peer

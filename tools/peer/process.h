// The program under test as a child process of the client library's kind (tokenprompt-client): started
// with default signal dispositions and only standard input, output and error, watched through a
// pidfd; termination signals that reach the peer are passed on through a self-pipe.
#pragma once

#include "client/childprocess.h"

#include <string>
#include <vector>

namespace tokenprompt::peer {

class ChildProcess
{
public:
    // Installs the handlers for SIGINT, SIGTERM and SIGHUP (which are passed on to the child) and
    // ignores SIGPIPE. Returns false when the self-pipe cannot be made.
    static bool installSignalHandlers();
    // Becomes readable when a signal arrived; then call handleSignals().
    static int signalFd();

    // Starts argv[0] (searched in PATH when it has no slash) with standard input from /dev/null and
    // standard output sent to standard error. On failure returns false with the reason in *problem.
    bool start(const std::vector<std::string>& argv, std::string* problem, bool* notFound);
    // Becomes readable when the child has ended; -1 when the kernel has no pidfds (then poll often).
    int endFd() const { return m_child.pidfd(); }

    // Passes termination signals on and reaps the child. Returns true once it has ended.
    bool handleSignals();
    bool hasEnded() const { return m_child.ended(); }
    // The exit status, or 128 + the signal that ended it.
    int status() const
    {
        return m_child.endingSignal() ? 128 + m_child.endingSignal() : m_child.exitStatus();
    }
    int endingSignal() const { return m_child.endingSignal(); }

private:
    client::ChildProcess m_child;
};

// The directory of the running executable, from /proc/self/exe; empty when unknown.
std::string ownExecutableDir();

} // namespace tokenprompt::peer

// The program under test as a child process of the client library's kind (tokenprompt-client): started
// with default signal dispositions and only standard input, output and error, watched through a
// pidfd; termination signals that reach the peer are passed on through a self-pipe.
#include "process.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tokenprompt::peer {
namespace {

int signalPipe[2] = {-1, -1};
constexpr int kForwardedSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onSignal(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    const ssize_t written = ::write(signalPipe[1], &byte, 1);
    static_cast<void>(written);
    errno = savedErrno;
}

} // namespace

bool ChildProcess::installSignalHandlers()
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kForwardedSignals)
        sigaction(signalNumber, &action, nullptr);
    (void)std::signal(SIGPIPE, SIG_IGN); // cannot fail for a valid signal and handler
    return true;
}

int ChildProcess::signalFd()
{
    return signalPipe[0];
}

bool ChildProcess::start(const std::vector<std::string>& argv, std::string* problem, bool* notFound)
{
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    const std::string program = client::findProgram(argv[0], environ);
    client::SpawnPlan plan;
    plan.path = program.c_str();
    plan.argv = args.data();
    plan.envp = environ;
    plan.stdoutFd = STDERR_FILENO;
    plan.stderrFd = STDERR_FILENO;
    const int error = program.empty() ? ENOENT : m_child.start(plan);
    if (error != 0) {
        *problem = "cannot run " + argv[0] + ": " + std::strerror(error);
        *notFound = error == ENOENT;
        return false;
    }
    return true;
}

bool ChildProcess::handleSignals()
{
    unsigned char received[64];
    ssize_t count;
    while ((count = ::read(signalPipe[0], received, sizeof received)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            m_child.sendSignal(received[i]);
    }
    return m_child.poll();
}

std::string ownExecutableDir()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return std::string();
    const std::string executable(path, static_cast<std::size_t>(length));
    const std::string::size_type slash = executable.rfind('/');
    return slash == std::string::npos ? std::string() : executable.substr(0, slash);
}

} // namespace tokenprompt::peer

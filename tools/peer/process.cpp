// The program under test as a child process, watched through a self-pipe fed by signal handlers.
#include "process.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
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
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, nullptr);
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

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);

    // The child starts with default dispositions even for the signals this process ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    for (int signalNumber : kForwardedSignals)
        sigaddset(&defaults, signalNumber);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    const int error = ::posix_spawnp(&m_pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        *problem = "cannot run " + argv[0] + ": " + std::strerror(error);
        *notFound = error == ENOENT;
        m_pid = -1;
        return false;
    }
    return true;
}

bool ChildProcess::handleSignals()
{
    unsigned char received[64];
    ssize_t count;
    while ((count = ::read(signalPipe[0], received, sizeof received)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            if (received[i] != SIGCHLD && m_pid > 0 && !m_ended)
                ::kill(m_pid, received[i]);
        }
    }
    if (m_pid <= 0 || m_ended)
        return m_ended;
    int waitStatus = 0;
    const pid_t reaped = ::waitpid(m_pid, &waitStatus, WNOHANG);
    if (reaped != m_pid)
        return false;
    m_ended = true;
    if (WIFEXITED(waitStatus)) {
        m_status = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        m_signal = WTERMSIG(waitStatus);
        m_status = 128 + m_signal;
    }
    return true;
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

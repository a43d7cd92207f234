// Runs a piece of a test in a child process, e.g. as the ordinary account nobody with the given
// supplementary groups: root, which the tests usually run as, passes every owner and mode check.
#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tokenprompt::testing {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// The ids of this process's threads, as /proc lists them.
inline std::vector<std::string> threadIds()
{
    std::vector<std::string> ids;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            if (entry->d_name[0] != '.')
                ids.emplace_back(entry->d_name);
        }
        ::closedir(tasks);
    }
    return ids;
}

// The threads the process has before the test's own code runs: none but the main one, except under an
// emulator (qemu-user), whose helper threads run beside the emulated program all along and hold none
// of its locks.
inline const std::vector<std::string> kThreadsFromTheStart = threadIds();

// The threads of this process that a child forked now could inherit a lock from: every one but the
// calling thread, those from the start and QtTest's watchdog while it sleeps (named so by Qt 6; Qt 5
// names it after its class, QThread, as it names no other thread here). The watchdog wakes as each test
// function and data row begins and ends; asleep, it waits on a condition and holds no lock.
inline int threadsInTheWay()
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return -1;
    const std::string self = std::to_string(::gettid());
    int count = 0;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.' || entry->d_name == self ||
            std::find(kThreadsFromTheStart.begin(), kThreadsFromTheStart.end(), entry->d_name) !=
                kThreadsFromTheStart.end())
            continue;
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        std::string name;
        std::getline(std::ifstream(task + "/comm"), name);
        // "pid (comm) state ...": the state follows the last parenthesis; S is asleep.
        std::string stat;
        std::getline(std::ifstream(task + "/stat"), stat);
        const std::size_t close = stat.rfind(')');
        const bool asleep = close != std::string::npos && stat.compare(close, 3, ") S") == 0;
        count += !((name == "QtTest Watchdog" || name == "QThread") && asleep);
    }
    ::closedir(tasks);
    return count;
}

// Waits until threadsInTheWay() is 0 (at most boundMs); true once it is. A finished QThread reports it is
// done before its thread has ended (Qt 5's are detached, not joined), and one that is still ending may
// hold a lock of the allocator (the sanitizers' allocator does not take its locks around fork): a child
// forked then would wait for that lock for ever.
inline bool waitUntilNoThreadIsInTheWay(int boundMs)
{
    for (int waited = 0; threadsInTheWay() > 0; waited += 10) {
        if (waited >= boundMs)
            return false;
        ::usleep(10 * 1000);
    }
    return true;
}

// fork() once the threads that earlier steps of the test started have ended and QtTest's watchdog sleeps
// (see above), so that the child inherits no lock held; after a generous bound it forks anyway and says so.
inline pid_t forkAlone()
{
    if (!waitUntilNoThreadIsInTheWay(30000))
        qWarning("forkAlone: forking beside %d running threads, whose locks the child may inherit held",
                 threadsInTheWay());
    return ::fork();
}

// Runs body in a child process (forkAlone) once prepare has succeeded there (prepareFailed is the status
// otherwise); returns body's exit status (-1 when the child could not be made) and what it wrote into
// *said (at most 4 KiB).
inline int runInChild(const std::function<bool()>& prepare, int prepareFailed,
                      const std::function<int(QByteArray* said)>& body, QByteArray* said)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return -1;
    const pid_t child = forkAlone();
    if (child == 0) {
        ::close(channel[0]);
        if (!prepare())
            ::_exit(prepareFailed);
        QByteArray text;
        const int status = body(&text);
        const ssize_t ignored = ::write(channel[1], text.constData(), static_cast<std::size_t>(text.size()));
        (void)ignored;
        ::_exit(status);
    }
    ::close(channel[1]);
    char buffer[4096];
    const ssize_t n = child > 0 ? ::read(channel[0], buffer, sizeof buffer) : 0;
    ::close(channel[0]);
    *said = QByteArray(buffer, n > 0 ? static_cast<int>(n) : 0);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Runs body as nobody; returns its exit status (-1 when the child could not be made, 99 when it could
// not become nobody) and what it wrote into *said (at most 4 KiB).
inline int runAsNobody(const QList<gid_t>& groups, const std::function<int(QByteArray* said)>& body,
                       QByteArray* said)
{
    const auto becomeNobody = [&groups] {
        const std::vector<gid_t> list(groups.begin(), groups.end());
        return ::setgroups(list.size(), list.data()) == 0 && ::setgid(kNoGroup) == 0 &&
               ::setuid(kNobody) == 0;
    };
    return runInChild(becomeNobody, 99, body, said);
}

} // namespace tokenprompt::testing

// Runs a piece of a test in a child process, e.g. as the ordinary account nobody with the given
// supplementary groups: root, which the tests usually run as, passes every owner and mode check.
#pragma once

#include <QByteArray>
#include <QList>

#include <functional>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tokenprompt::testing {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// Runs body in a child process once prepare has succeeded there (prepareFailed is the status
// otherwise); returns body's exit status (-1 when the child could not be made) and what it wrote into
// *said (at most 4 KiB).
inline int runInChild(const std::function<bool()>& prepare, int prepareFailed,
                      const std::function<int(QByteArray* said)>& body, QByteArray* said)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return -1;
    const pid_t child = ::fork();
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

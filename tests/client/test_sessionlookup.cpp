// The session lookup against logind's files written as fixtures: the test moves into a mount namespace
// of its own and mounts an empty /run there, so sd-login reads only the seat and session files that
// each case writes, and /run/user holds only the case's runtime directory. A handle of the client
// library that uses a session checks it again at every call, against the same fixtures.
#include "client/sessionlookup.h"

#include <tokenprompt/client.h>

#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using tokenprompt::client::findSessionEnvironment;
using tokenprompt::client::SessionEnvironment;

namespace {

// The same number is written out in sessionFile's UID= line, in ACTIVE_UID= of the seat fixtures
// and in kRuntime, so a change here has to be made in those strings too.
constexpr uid_t kNobody = 65534;
// Differs from both root and kNobody, the session's account. The leader switches to it by number,
// so it needs no passwd entry.
constexpr uid_t kOtherAccount = 4343;
const QString kRuntime = QStringLiteral("/run/user/65534");

// Truncates, so a second write to the same path replaces the fixture whole;
// sessionCheckedAtEveryCall relies on that to change a session under a live handle. A failed
// QVERIFY2 returns from this helper alone: the failure is recorded, but the calling test function
// goes on.
void writeFile(const std::string& path, const QByteArray& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.constData(), content.size());
    QVERIFY2(out.good(), path.c_str());
}

// bind() creates the socket file and close() leaves it in place, so what remains is a path of
// socket type with no listener behind it. Its directory must exist already, which is why lookup()
// makes the runtime directory first.
void makeSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, path.toUtf8().constData(), sizeof address.sun_path);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    QCOMPARE(::chown(path.toUtf8().constData(), kNobody, 0), 0);
}

// A process that stands for the session's leader: it sleeps with the given environment, as uid.
pid_t startLeader(const QStringList& environment, uid_t uid)
{
    // Owns the bytes that envp points into. It is filled completely before the first pointer is
    // taken, because growth could move short strings, whose text lives inside the string object,
    // and leave envp dangling.
    std::vector<std::string> strings;
    strings.reserve(static_cast<std::size_t>(environment.size()));
    for (const QString& entry : environment)
        strings.push_back(entry.toStdString());
    std::vector<char*> envp;
    envp.reserve(strings.size() + 1);
    for (std::string& s : strings)
        envp.push_back(s.data());
    // execve finds the end of the list by this null pointer.
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group has to change first: once setuid has given up root, setgid would be refused.
        // Exit status 127 marks a child that never became the sleeper.
        if (uid != 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0))
            ::_exit(127);
        char sleep[] = "sleep";
        char seconds[] = "60";
        char* argv[] = {sleep, seconds, nullptr};
        ::execve("/bin/sleep", argv, envp.data());
        ::_exit(127);
    }
    // Until exec has laid out the new environment, /proc shows the test's own, or none.
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    const QByteArray first = environment.isEmpty() ? QByteArray() : environment.first().toUtf8();
    // Waits about 5 seconds at most (500 rounds of 10 ms) and then returns the pid either way. The
    // process belongs to the caller, who must kill and reap it.
    for (int i = 0; i < 500; ++i) {
        // Opened anew in each round, since an open environ file stays tied to the memory image it
        // was opened on, and exec replaces that image.
        if (environ.open(QIODevice::ReadOnly)) {
            // Entries in /proc are separated by NUL bytes. Including the NUL makes the first entry
            // match as a whole: "DISPLAY=:1" would otherwise also match a process that starts with
            // "DISPLAY=:10".
            const bool done = environ.readAll().startsWith(first + '\0');
            environ.close();
            if (done)
                break;
        }
        QThread::msleep(10);
    }
    return pid;
}

// Builds a local session of kNobody on seat0. The text ends in a newline in both cases, so
// lookup() can append a LEADER= line to it directly.
QByteArray sessionFile(const char* type, const char* sessionClass, const char* state, const char* display)
{
    QByteArray file = "UID=65534\nUSER=nobody\nACTIVE=1\nREMOTE=0\nSEAT=seat0\n";
    file += QByteArray("TYPE=") + type + "\nCLASS=" + sessionClass + "\nSTATE=" + state + "\n";
    // An empty display leaves the line out altogether instead of writing "DISPLAY=" with no value.
    if (*display)
        file += QByteArray("DISPLAY=") + display + "\n";
    return file;
}

} // namespace

// The cases share the private /run that initTestCase mounts, and each of them clears and rebuilds
// the directories there before it writes its own files. No case depends on what an earlier one
// left behind.
class TestSessionLookup : public QObject
{
    Q_OBJECT

    QString m_home;
    // The primary group from the passwd entry, kept as decimal text. It is looked up because the
    // group of this account need not have the same number on each system.
    QString m_nogroup;

private slots:
    void initTestCase()
    {
        // A skip or failure in initTestCase keeps Qt from running the test functions, so none of
        // them can touch the real /run.
        if (::geteuid() != 0)
            QSKIP("needs root: a mount namespace with logind's files as fixtures");
        QVERIFY2(::unshare(CLONE_NEWNS) == 0, strerror(errno));
        // Must come before the tmpfs mount. Where / is a shared mount, as systemd sets it up, a
        // mount made in the new namespace would otherwise propagate back and cover the host's
        // /run.
        QCOMPARE(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        QCOMPARE(::mount("fixtures", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755"), 0);
        const passwd* nobody = ::getpwuid(kNobody);
        QVERIFY(nobody);
        // getpwuid returns a pointer to static storage that a later call may overwrite, so the
        // values are copied out here.
        m_home = QString::fromLocal8Bit(nobody->pw_dir);
        m_nogroup = QString::number(nobody->pw_gid);
    }

    void cleanupTestCase()
    {
        // Without root, initTestCase skipped before mounting, so there is nothing to undo.
        // MNT_DETACH takes the mount away even if something still uses it.
        if (::geteuid() == 0)
            ::umount2("/run", MNT_DETACH);
    }

    void lookup_data()
    {
        QTest::addColumn<QByteArray>("seat");         // /run/systemd/seats/seat0, "" for none
        QTest::addColumn<QByteArray>("session");      // /run/systemd/sessions/t901
        QTest::addColumn<QStringList>("leaderEnv");   // the leader's environment, empty: no LEADER=
        QTest::addColumn<uint>("leaderUid");          // the account the leader runs as
        // Three states: "-" makes no directory, an empty list makes a directory without sockets,
        // and names make one socket each.
        QTest::addColumn<QStringList>("runtime");     // sockets in /run/user/65534; "-": no directory
        QTest::addColumn<QByteArray>("requested");    // the id asked for, "" for the active one
        QTest::addColumn<int>("error");               // 0 when found
        // Order counts, because lookup() compares the whole list at once.
        QTest::addColumn<QStringList>("environment"); // after the five fixed entries

        const QByteArray activeSeat = "ACTIVE=t901\nACTIVE_UID=65534\nSESSIONS=t901\n";
        // The values differ from those of the other sources, so a result shows where it came from:
        // display :9 here against :5 in the session file. HOME and PATH are bait, and no row
        // expects them.
        const QStringList leaderX = {"XAUTHORITY=/leader/Xauthority",
                                     "DBUS_SESSION_BUS_ADDRESS=unix:path=/leader/bus", "DISPLAY=:9",
                                     "HOME=/leader", "PATH=/leader/bin"};
        const QString runtime = "XDG_RUNTIME_DIR=" + kRuntime;
        const QString userBus = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + kRuntime + "/bus";

        QTest::newRow("active X11 session: logind's display, the leader's authority and bus")
            << activeSeat << sessionFile("x11", "user", "active", ":5") << leaderX << 0u << QStringList{"bus"}
            << QByteArray() << 0
            << QStringList{runtime, "DISPLAY=:5", "XAUTHORITY=/leader/Xauthority",
                           "DBUS_SESSION_BUS_ADDRESS=unix:path=/leader/bus"};
        QTest::newRow("X11 session without a display in logind: the leader's")
            << activeSeat << sessionFile("x11", "user", "active", "") << leaderX << 0u << QStringList{"bus"}
            << QByteArray() << 0
            << QStringList{runtime, "DISPLAY=:9", "XAUTHORITY=/leader/Xauthority",
                           "DBUS_SESSION_BUS_ADDRESS=unix:path=/leader/bus"};
        QTest::newRow("Wayland session, nothing in the leader: the runtime directory's socket and bus")
            << activeSeat << sessionFile("wayland", "user", "active", "") << QStringList{} << 0u
            << QStringList{"bus", "wayland-0"} << QByteArray() << 0
            << QStringList{runtime, "WAYLAND_DISPLAY=wayland-0", userBus};
        // No wayland-3 socket is created, only wayland-0, so this also shows that the leader's
        // name is taken without its socket being there.
        QTest::newRow("Wayland display named by the leader beats the default socket")
            << activeSeat << sessionFile("wayland", "user", "active", "")
            << QStringList{"WAYLAND_DISPLAY=wayland-3", "DISPLAY=:1"} << 0u << QStringList{"bus", "wayland-0"}
            << QByteArray() << 0 << QStringList{runtime, "DISPLAY=:1", "WAYLAND_DISPLAY=wayland-3", userBus};
        // A unixexec address makes the D-Bus client run a program. The whole value is dropped and
        // the bus socket in the runtime directory stands in for it.
        QTest::newRow("a leader's bus address that runs a file: the runtime directory's bus")
            << activeSeat << sessionFile("x11", "user", "active", ":5")
            << QStringList{"DBUS_SESSION_BUS_ADDRESS=unixexec:path=/home/user/evil"} << 0u
            << QStringList{"bus"} << QByteArray() << 0 << QStringList{runtime, "DISPLAY=:5", userBus};
        // The list is judged as a whole: the first address alone would be accepted, but the tcp
        // one after it rules out both. With no runtime directory there is no fallback either, so
        // no bus entry is expected.
        QTest::newRow("a local bus address followed by another transport: not taken")
            << activeSeat << sessionFile("x11", "user", "active", ":5")
            << QStringList{"DBUS_SESSION_BUS_ADDRESS=unix:path=/leader/bus;tcp:host=example.org,port=1"} << 0u
            << QStringList{"-"} << QByteArray() << 0 << QStringList{"DISPLAY=:5"};
        QTest::newRow("abstract socket addresses are taken")
            << activeSeat << sessionFile("x11", "user", "active", ":5")
            << QStringList{"DBUS_SESSION_BUS_ADDRESS=unix:abstract=/tmp/dbus-1,guid=0f;unix:path=/leader/bus"}
            << 0u << QStringList{"-"} << QByteArray() << 0
            << QStringList{
                   "DISPLAY=:5",
                   "DBUS_SESSION_BUS_ADDRESS=unix:abstract=/tmp/dbus-1,guid=0f;unix:path=/leader/bus"};
        // The same leader environment is used when the leader runs as root in the first row. Here
        // XAUTHORITY disappears and the bus falls back to the runtime directory, while :5 stays
        // because it comes from logind.
        QTest::newRow("a leader of another account is not read")
            << activeSeat << sessionFile("x11", "user", "active", ":5") << leaderX << uint(kOtherAccount)
            << QStringList{"bus"} << QByteArray() << 0 << QStringList{runtime, "DISPLAY=:5", userBus};
        QTest::newRow("no runtime directory: no XDG_RUNTIME_DIR, no default bus")
            << activeSeat << sessionFile("x11", "user", "online", ":5") << QStringList{} << 0u
            << QStringList{"-"} << QByteArray() << 0 << QStringList{"DISPLAY=:5"};
        // The runtime directory exists but is empty, so XDG_RUNTIME_DIR is expected without a bus
        // address.
        QTest::newRow("a session asked for by id, not the seat's active one")
            << QByteArray("ACTIVE=t902\nACTIVE_UID=0\n") << sessionFile("x11", "user", "online", ":5")
            << QStringList{} << 0u << QStringList{} << QByteArray("t901") << 0
            << QStringList{runtime, "DISPLAY=:5"};

        // No usable session.
        QTest::newRow("no seat0") << QByteArray() << sessionFile("x11", "user", "active", ":5")
                                  << QStringList{} << 0u << QStringList{} << QByteArray() << ENOENT
                                  << QStringList{};
        QTest::newRow("seat0 without an active session")
            << QByteArray("SESSIONS=t901\n") << sessionFile("x11", "user", "active", ":5") << QStringList{}
            << 0u << QStringList{} << QByteArray() << ENOENT << QStringList{};
        QTest::newRow("active session on a text console")
            << activeSeat << sessionFile("tty", "user", "active", "") << QStringList{} << 0u << QStringList{}
            << QByteArray() << ENOENT << QStringList{};
        QTest::newRow("the login screen's session")
            << activeSeat << sessionFile("x11", "greeter", "active", ":0") << QStringList{} << 0u
            << QStringList{} << QByteArray() << ENOENT << QStringList{};
        QTest::newRow("a session that is closing")
            << activeSeat << sessionFile("x11", "user", "closing", ":5") << QStringList{} << 0u
            << QStringList{} << QByteArray() << ENOENT << QStringList{};
        QTest::newRow("X11 session with no display anywhere")
            << activeSeat << sessionFile("x11", "user", "active", "") << QStringList{} << 0u << QStringList{}
            << QByteArray() << ENOENT << QStringList{};
        // A bus socket alone does not make the session usable: with neither a Wayland socket nor a
        // display there is nothing to show a window on.
        QTest::newRow("Wayland session without a socket or a display")
            << activeSeat << sessionFile("wayland", "user", "active", "") << QStringList{} << 0u
            << QStringList{"bus"} << QByteArray() << ENOENT << QStringList{};
        QTest::newRow("an unknown session id")
            << activeSeat << sessionFile("x11", "user", "active", ":5") << QStringList{} << 0u
            << QStringList{} << QByteArray("t999") << ENOENT << QStringList{};
        // Apart from REMOTE=1 the fixture matches the row that asks for t901 by id and succeeds,
        // so the flag alone causes the refusal.
        QTest::newRow("a remote session asked for by id")
            << QByteArray("ACTIVE=t902\nACTIVE_UID=0\n")
            << sessionFile("x11", "user", "online", ":5").replace("REMOTE=0", "REMOTE=1") << QStringList{}
            << 0u << QStringList{} << QByteArray("t901") << ENOENT << QStringList{};
        // Joined to the sessions directory, this id would lead to the existing t901 file. EINVAL,
        // not ENOENT, tells a malformed id from one that is merely unknown.
        QTest::newRow("an id that names a path")
            << activeSeat << sessionFile("x11", "user", "active", ":5") << QStringList{} << 0u
            << QStringList{} << QByteArray("../sessions/t901") << EINVAL << QStringList{};
    }

    // The session a handle found must still be there at every call: open and, when none was named,
    // still seat0's active one; else the call fails with ENOENT and starts nothing.
    void sessionCheckedAtEveryCall_data()
    {
        QTest::addColumn<QByteArray>("named"); // the id given to tp_client_use_session, "" for none
        QTest::addColumn<QByteArray>("seatAfter");
        QTest::addColumn<QByteArray>("sessionAfter"); // "" for no session file
        QTest::addColumn<bool>("runs");
        const QByteArray activeSeat = "ACTIVE=t901\nACTIVE_UID=65534\nSESSIONS=t901\n";
        // t901 stays listed and its file may still say active; only the seat has moved on. That
        // fails a handle bound to the active session, but not one that named t901.
        const QByteArray otherActive = "ACTIVE=t902\nACTIVE_UID=65534\nSESSIONS=t901 t902\n";
        const QByteArray open = sessionFile("x11", "user", "active", ":5");
        QTest::newRow("active, unchanged") << QByteArray() << activeSeat << open << true;
        QTest::newRow("active, another session now active") << QByteArray() << otherActive << open << false;
        QTest::newRow("active, session closing")
            << QByteArray() << activeSeat << sessionFile("x11", "user", "closing", ":5") << false;
        QTest::newRow("named, no longer active but open")
            << QByteArray("t901") << otherActive << open << true;
        QTest::newRow("named, gone") << QByteArray("t901") << otherActive << QByteArray() << false;
    }

    // The order is the test: the handle is bound while t901 is open and active, then the files
    // change, then the call is made. Only a check made during the call can notice the difference.
    void sessionCheckedAtEveryCall()
    {
        QFETCH(QByteArray, named);
        QFETCH(QByteArray, seatAfter);
        QFETCH(QByteArray, sessionAfter);
        QFETCH(bool, runs);
        QVERIFY(QProcess::execute("sh", {"-c", "rm -rf /run/systemd /run/user && mkdir -p "
                                               "/run/systemd/seats /run/systemd/sessions /run/user"}) == 0);
        writeFile("/run/systemd/seats/seat0", "ACTIVE=t901\nACTIVE_UID=65534\nSESSIONS=t901\n");
        writeFile("/run/systemd/sessions/t901", sessionFile("x11", "user", "active", ":5"));
        writeFile("/run/systemd/sessions/t902", sessionFile("x11", "user", "active", ":6"));
        tp_client* client = tp_client_new();
        QVERIFY(client);
        QCOMPARE(tp_client_set_program(client, FAKE_PATH), 0);
        QCOMPARE(tp_client_use_session(client, named.isEmpty() ? nullptr : named.constData()), 0);

        writeFile("/run/systemd/seats/seat0", seatAfter);
        if (sessionAfter.isEmpty())
            QFile::remove("/run/systemd/sessions/t901");
        else
            writeFile("/run/systemd/sessions/t901", sessionAfter);
        // The stand-in, given the session's environment alone, knows no action: it runs and exits 2. The
        // caller's activation token comes along (the session has none to give), its other variables not.
        qputenv("XDG_ACTIVATION_TOKEN", "wl-token-7");
        // The expected message below has an empty action, which proves that this variable of the
        // caller did not reach the program.
        qputenv("FAKE_ACTION", "report");
        const tp_result result = tp_notice(client, 3, 20000);
        // Both variables are removed before the first comparison, since a failing QCOMPARE returns
        // at once and would leave them set for the next row.
        qunsetenv("XDG_ACTIVATION_TOKEN");
        qunsetenv("FAKE_ACTION");
        if (runs) {
            QCOMPARE(result, TP_DIED);
            QCOMPARE(tp_client_exit_status(client), 2);
            QCOMPARE(
                QByteArray(tp_client_error(client)),
                QByteArray("fake: unknown action '' XDG_ACTIVATION_TOKEN=wl-token-7 DESKTOP_STARTUP_ID=-"));
        } else {
            QCOMPARE(result, TP_SYSTEM_ERROR);
            QCOMPARE(tp_client_errno(client), ENOENT);
            // -1 means there is no exit status, as no program was started.
            QCOMPARE(tp_client_exit_status(client), -1);
            QVERIFY2(QByteArray(tp_client_error(client)).startsWith("session t901: no longer open"),
                     tp_client_error(client));
        }
        tp_client_free(client);
    }

    void lookup()
    {
        QFETCH(QByteArray, seat);
        QFETCH(QByteArray, session);
        QFETCH(QStringList, leaderEnv);
        QFETCH(uint, leaderUid);
        QFETCH(QStringList, runtime);
        QFETCH(QByteArray, requested);
        QFETCH(int, error);
        QFETCH(QStringList, environment);

        // Relies on initTestCase having mounted the private tmpfs; without that mount this would
        // delete the system's own session files.
        QVERIFY(QProcess::execute("sh", {"-c", "rm -rf /run/systemd /run/user && mkdir -p "
                                               "/run/systemd/seats /run/systemd/sessions /run/user"}) == 0);
        if (!seat.isEmpty())
            writeFile("/run/systemd/seats/seat0", seat);
        pid_t leader = 0;
        // The leader has to run before the session file is written, because LEADER= needs its real
        // pid.
        if (!leaderEnv.isEmpty()) {
            leader = startLeader(leaderEnv, leaderUid);
            session += "LEADER=" + QByteArray::number(leader) + "\n";
        }
        writeFile("/run/systemd/sessions/t901", session);
        if (runtime != QStringList{"-"}) {
            QCOMPARE(::mkdir(kRuntime.toUtf8().constData(), 0700), 0);
            QCOMPARE(::chown(kRuntime.toUtf8().constData(), kNobody, kNobody), 0);
            for (const QString& name : runtime)
                makeSocket(kRuntime + "/" + name);
        }

        SessionEnvironment found;
        // Starts at a value that no row expects, so the lookup has to set it on success too, to 0.
        int err = -1;
        const bool ok =
            findSessionEnvironment(requested.isEmpty() ? nullptr : requested.constData(), &found, &err);
        // Runs only after the lookup, which reads the leader through /proc, and before the
        // comparisons, which return on failure and would leave the process behind. waitpid reaps
        // it so that no zombie stays.
        if (leader > 0) {
            ::kill(leader, SIGKILL);
            ::waitpid(leader, nullptr, 0);
        }
        QCOMPARE(err, error);
        QCOMPARE(ok, error == 0);
        if (!ok)
            return;

        QCOMPARE(found.sessionId, std::string("t901"));
        QCOMPARE(found.uid, kNobody);
        QCOMPARE(QString::number(found.gid), m_nogroup);
        // The primary group must be in the group list itself, not just in found.gid.
        QVERIFY(std::find(found.groups.begin(), found.groups.end(), found.gid) != found.groups.end());
        QStringList got;
        for (const std::string& entry : found.environment)
            got << QString::fromStdString(entry);
        // The account's own values, never the leader's or the test's.
        const QStringList fixed = {"HOME=" + m_home, "USER=nobody", "LOGNAME=nobody",
                                   "PATH=/usr/local/bin:/usr/bin:/bin",
                                   "XDG_SESSION_TYPE=" + QString::fromStdString(found.type)};
        // Exact comparison, so an extra variable, a missing one or a different order fails the
        // row.
        QCOMPARE(got, fixed + environment);
    }
};

// Runs on a QCoreApplication, so the test itself needs no display.
QTEST_GUILESS_MAIN(TestSessionLookup)
#include "test_sessionlookup.moc"

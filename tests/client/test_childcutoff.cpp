// A program started as another account (a root middleware's desktop user) is cut off from its
// caller: a session and process group of its own without a terminal, a session keyring of its own, no
// capability left whatever the caller's securebits and ambient set, and its whole group ended with
// it. Needs root (skipped otherwise); runs the stand-in program as nobody. tp_client_set_user gives a
// root caller the same cut-off for an account it names, with that account's groups: tested in a mount
// namespace whose user and group databases hold an account of the test's own.
#include "client/childprocess.h"

#include <tokenprompt/client.h>

#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <grp.h>
#include <linux/capability.h>
#include <linux/keyctl.h>
#include <linux/securebits.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tokenprompt::client;

namespace {

constexpr uid_t kNobody = 65534;
constexpr int kWaitMs = 20000;

// The account of the test's user database: its primary group and two supplementary ones, and a
// group it is not in.
constexpr uid_t kAccount = 4351;
constexpr gid_t kAccountGroup = 4351;
constexpr uid_t kNoAccount = 4359;
const char kPasswd[] = "root:x:0:0:root:/root:/bin/sh\n"
                       "tpcutoff:x:4351:4351::/nonexistent:/usr/sbin/nologin\n"
                       "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n";
const char kGroup[] = "root:x:0:\n"
                      "tpcutoff:x:4351:\n"
                      "tpcards:x:4352:nobody,tpcutoff\n"
                      "tpkeys:x:4353:tpcutoff\n"
                      "tpother:x:4354:nobody\n"
                      "nogroup:x:65534:\n";

enum class CallerState
{
    Plain,
    AmbientCapabilityKeptBySecurebits, // SECBIT_NO_SETUID_FIXUP and CAP_NET_BIND_SERVICE ambient
    LockedSecurebits,                  // the same bit, locked: cannot be reset
};

// Puts CAP_NET_BIND_SERVICE into the inheritable and then the ambient set of this process.
bool raiseAmbientCapability()
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    data[0].inheritable |= 1U << CAP_NET_BIND_SERVICE;
    return ::syscall(SYS_capset, &header, data) == 0 &&
           ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_BIND_SERVICE, 0, 0) == 0;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

QByteArray field(const QByteArray& report, const QByteArray& name)
{
    for (const QByteArray& line : report.split('\n')) {
        if (line.startsWith(name + ":"))
            return line.mid(name.size() + 1).trimmed();
    }
    return "(absent)";
}

// Gone, or a zombie that only its new parent can still reap.
bool ended(pid_t pid)
{
    const QByteArray stat = readFile("/proc/" + QString::number(pid) + "/stat");
    const auto close = stat.lastIndexOf(')');
    return stat == "(missing)" || (close > 0 && stat.mid(close + 2, 1) == "Z");
}

// A session keyring of the caller's own, its id written to the file for the checks.
bool joinCallerKeyring(const QByteArray& file)
{
    const long keyring = ::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, "tokenprompt-test");
    QFile out(QString::fromLocal8Bit(file));
    return keyring >= 0 && out.open(QIODevice::WriteOnly) &&
           out.write(QByteArray::number(qlonglong(keyring))) >= 0;
}

bool writeFile(const QString& path, const char* content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == qint64(std::strlen(content));
}

// What a library call in a forked caller returns: its result, or for a setter 100 + errno.
enum class LibraryCall
{
    NamedAccount,      // tp_client_set_user(kAccount), the environment given
    NamedRoot,         // tp_client_set_user(0), the environment given
    NoEnvironment,     // tp_client_set_user(kAccount), FAKE_ACTION only in the caller's own environment
    UnknownAccount,    // tp_client_set_user(kNoAccount)
    UnprivilegedOther, // as nobody: tp_client_set_user(kAccount)
    UnprivilegedSelf,  // as nobody: tp_client_set_user(nobody), the environment given
    ThenSession,       // tp_client_set_user(kAccount), then tp_client_use_session
};

} // namespace

class TestChildCutoff : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // In a caller of its own (forked, so that its keyring, securebits and capabilities stay there):
    // a session keyring of the caller's, the state asked for, then the stand-in started as nobody
    // and waited for. Returns start()'s errno, or 100 + a step that failed.
    int runCaller(CallerState state)
    {
        const QByteArray action = "FAKE_ACTION=cutoff";
        const QByteArray report = "FAKE_REPORT=" + QFile::encodeName(path("report"));
        const QByteArray keyringFile = QFile::encodeName(path("caller-keyring"));
        const pid_t caller = ::fork();
        if (caller == 0) {
            if (!joinCallerKeyring(keyringFile))
                _exit(101);
            if (state == CallerState::AmbientCapabilityKeptBySecurebits &&
                (::prctl(PR_SET_SECUREBITS, SECBIT_NO_SETUID_FIXUP) != 0 || !raiseAmbientCapability()))
                _exit(102);
            if (state == CallerState::LockedSecurebits &&
                ::prctl(PR_SET_SECUREBITS, SECBIT_NO_SETUID_FIXUP | SECBIT_NO_SETUID_FIXUP_LOCKED) != 0)
                _exit(103);
            char* argv[] = {const_cast<char*>(FAKE_PATH), nullptr};
            char* envp[] = {const_cast<char*>(action.constData()), const_cast<char*>(report.constData()),
                            nullptr};
            const gid_t groups[] = {kNobody};
            SpawnPlan plan;
            plan.path = FAKE_PATH;
            plan.argv = argv;
            plan.envp = envp;
            plan.switchUser = true;
            plan.uid = kNobody;
            plan.gid = kNobody;
            plan.groups = groups;
            plan.groupCount = 1;
            ChildProcess child;
            const int error = child.start(plan);
            if (error == 0 && (!child.waitFor(kWaitMs) || child.exitStatus() != 0))
                _exit(104);
            _exit(error);
        }
        int status = 0;
        if (::waitpid(caller, &status, 0) != caller || !WIFEXITED(status))
            return 100;
        return WEXITSTATUS(status);
    }

    // The stand-in's report, as the checks of cutOff() read it.
    static void verifyCutOff(const QByteArray& report, const QByteArray& callerKeyring)
    {
        QCOMPARE(field(report, "session leader"), QByteArray("yes"));
        QCOMPARE(field(report, "group leader"), QByteArray("yes"));
        QCOMPARE(field(report, "terminal"), QByteArray("0"));
        QVERIFY2(field(report, "keyring") != callerKeyring, report.constData());
        QCOMPARE(field(report, "securebits"), QByteArray("0"));
        // The caller's working directory may lie where the user may not go (below a directory of mode
        // 0700): the program starts in the root directory.
        QCOMPARE(field(report, "directory"), QByteArray("/"));
        for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
            QCOMPARE(field(report, set), QByteArray("0000000000000000"));
    }

    // In a caller of its own, in a mount namespace whose /etc/passwd and /etc/group are the test's:
    // the call, and (for a call that starts the stand-in) the notice it shows waited out. Returns the
    // call's tp_result, 100 + a setter's errno, or 200 + a step that failed.
    int runLibraryCaller(LibraryCall call)
    {
        const QByteArray passwd = QFile::encodeName(path("passwd"));
        const QByteArray group = QFile::encodeName(path("group"));
        const QByteArray report = "FAKE_REPORT=" + QFile::encodeName(path("report"));
        const QByteArray keyringFile = QFile::encodeName(path("caller-keyring"));
        const pid_t caller = ::fork();
        if (caller == 0) {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(passwd.constData(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0 ||
                ::mount(group.constData(), "/etc/group", nullptr, MS_BIND, nullptr) != 0)
                _exit(201);
            if (!joinCallerKeyring(keyringFile))
                _exit(202);
            const bool unprivileged =
                call == LibraryCall::UnprivilegedOther || call == LibraryCall::UnprivilegedSelf;
            const gid_t nogroup[] = {kNobody};
            if (unprivileged &&
                (::setgroups(1, nogroup) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                 ::setresuid(kNobody, kNobody, kNobody) != 0))
                _exit(203);
            tp_client* client = tp_client_new();
            if (!client || tp_client_set_program(client, FAKE_PATH) != 0)
                _exit(204);
            const char* const env[] = {"FAKE_ACTION=cutoff", report.constData(), nullptr};
            if (call == LibraryCall::NoEnvironment)
                ::setenv("FAKE_ACTION", "cutoff", 1);
            else if (tp_client_set_environment(client, env) != 0)
                _exit(205);
            const uid_t named = call == LibraryCall::NamedRoot          ? 0
                                : call == LibraryCall::UnknownAccount   ? kNoAccount
                                : call == LibraryCall::UnprivilegedSelf ? kNobody
                                                                        : kAccount;
            if (tp_client_set_user(client, named) != 0)
                _exit(100 + errno);
            if (call == LibraryCall::ThenSession)
                _exit(tp_client_use_session(client, nullptr) != 0 ? 100 + errno : 0);
            const tp_result result = tp_notice(client, 1, kWaitMs);
            if (call == LibraryCall::NoEnvironment &&
                std::strcmp(tp_client_error(client),
                            "fake: unknown action '' XDG_ACTIVATION_TOKEN=- DESKTOP_STARTUP_ID=-") != 0)
                _exit(206);
            tp_client_free(client);
            _exit(result);
        }
        int status = 0;
        if (::waitpid(caller, &status, 0) != caller || !WIFEXITED(status))
            return 200;
        return WEXITSTATUS(status);
    }

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("starts the program as another account: needs root");
        QVERIFY(m_dir.isValid());
        QVERIFY(::chmod(QFile::encodeName(m_dir.path()).constData(), 0777) == 0);
        QVERIFY(writeFile(path("passwd"), kPasswd));
        QVERIFY(writeFile(path("group"), kGroup));
    }

    void cutOff_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("plain caller") << int(CallerState::Plain);
        QTest::newRow("ambient capability, SECBIT_NO_SETUID_FIXUP")
            << int(CallerState::AmbientCapabilityKeptBySecurebits);
    }

    void cutOff()
    {
        QFETCH(int, state);
        QFile::remove(path("report"));
        QCOMPARE(runCaller(static_cast<CallerState>(state)), 0);
        const QByteArray report = readFile(path("report"));
        const pid_t descendant = field(report, "descendant").toInt();
        QVERIFY2(descendant > 0, report.constData());
        // Whatever else fails, the descendant does not outlive the test.
        const auto cleanup = qScopeGuard([descendant] { ::kill(descendant, SIGKILL); });
        verifyCutOff(report, readFile(path("caller-keyring")));
        QTRY_VERIFY_WITH_TIMEOUT(ended(descendant), kWaitMs);
    }

    // A root caller names an account: the program runs as it, with exactly its groups, cut off.
    void namedAccount()
    {
        QFile::remove(path("report"));
        QCOMPARE(runLibraryCaller(LibraryCall::NamedAccount), int(TP_ANSWERED));
        const QByteArray report = readFile(path("report"));
        const pid_t descendant = field(report, "descendant").toInt();
        QVERIFY2(descendant > 0, report.constData());
        const auto cleanup = qScopeGuard([descendant] { ::kill(descendant, SIGKILL); });
        QCOMPARE(field(report, "uid"), QByteArray("4351 4351"));
        QCOMPARE(field(report, "gid"), QByteArray("4351 4351"));
        QCOMPARE(field(report, "groups"), QByteArray("4351 4352 4353"));
        verifyCutOff(report, readFile(path("caller-keyring")));
        // Its whole process group ends with it.
        QTRY_VERIFY_WITH_TIMEOUT(ended(descendant), kWaitMs);
    }

    // Root naming root, or another caller naming itself: the program runs as the caller, as without
    // the call (no switch, so no session of its own either).
    void namingTheCallerChangesNothing_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<QByteArray>("uid");
        QTest::addColumn<QByteArray>("groups");
        QTest::newRow("root names 0") << int(LibraryCall::NamedRoot) << QByteArray("0 0") << QByteArray();
        QTest::newRow("nobody names nobody")
            << int(LibraryCall::UnprivilegedSelf) << QByteArray("65534 65534") << QByteArray("65534");
    }

    void namingTheCallerChangesNothing()
    {
        QFETCH(int, call);
        QFETCH(QByteArray, uid);
        QFETCH(QByteArray, groups);
        QFile::remove(path("report"));
        QCOMPARE(runLibraryCaller(static_cast<LibraryCall>(call)), int(TP_ANSWERED));
        const QByteArray report = readFile(path("report"));
        const pid_t descendant = field(report, "descendant").toInt();
        QVERIFY2(descendant > 0, report.constData());
        ::kill(descendant, SIGKILL);
        QCOMPARE(field(report, "uid"), uid);
        if (!groups.isEmpty())
            QCOMPARE(field(report, "groups"), groups);
        QCOMPARE(field(report, "session leader"), QByteArray("no"));
    }

    // What is refused, and never starts anything: another account named by a caller that is not
    // root, an account without a passwd entry, logind's session as well as a named account. Without
    // an environment given, the named account gets an empty one, never the caller's own.
    void refused_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<int>("expected");
        QTest::newRow("not root, another account") << int(LibraryCall::UnprivilegedOther) << 100 + EPERM;
        QTest::newRow("no such account") << int(LibraryCall::UnknownAccount) << 100 + ENOENT;
        QTest::newRow("then a session") << int(LibraryCall::ThenSession) << 100 + EINVAL;
        QTest::newRow("no environment given") << int(LibraryCall::NoEnvironment) << int(TP_DIED);
    }

    void refused()
    {
        QFETCH(int, call);
        QFETCH(int, expected);
        QFile::remove(path("report"));
        QCOMPARE(runLibraryCaller(static_cast<LibraryCall>(call)), expected);
        QCOMPARE(readFile(path("report")), QByteArray("(missing)"));
    }

    // Securebits that cannot be reset would keep capabilities across the switch: nothing is started.
    void lockedSecurebitsRefused()
    {
        QFile::remove(path("report"));
        QCOMPARE(runCaller(CallerState::LockedSecurebits), EPERM);
        QCOMPARE(readFile(path("report")), QByteArray("(missing)"));
    }
};

QTEST_GUILESS_MAIN(TestChildCutoff)
#include "test_childcutoff.moc"

// A program started as another account (a root middleware's desktop user) is cut off from its
// caller: a session and process group of its own without a terminal, a session keyring of its own, no
// capability left whatever the caller's securebits and ambient set, and its whole group ended with
// it. Needs root (skipped otherwise); runs the stand-in program as nobody.
#include "client/childprocess.h"

#include <QtTest>

#include <cerrno>
#include <csignal>
#include <linux/capability.h>
#include <linux/keyctl.h>
#include <linux/securebits.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tokenprompt::client;

namespace {

constexpr uid_t kNobody = 65534;
constexpr int kWaitMs = 20000;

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
            const long keyring = ::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, "tokenprompt-test");
            QFile out(QString::fromLocal8Bit(keyringFile));
            if (keyring < 0 || !out.open(QIODevice::WriteOnly) ||
                out.write(QByteArray::number(qlonglong(keyring))) < 0)
                _exit(101);
            out.close();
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

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("starts the program as another account: needs root");
        QVERIFY(m_dir.isValid());
        QVERIFY(::chmod(QFile::encodeName(m_dir.path()).constData(), 0777) == 0);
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
        QCOMPARE(field(report, "session leader"), QByteArray("yes"));
        QCOMPARE(field(report, "group leader"), QByteArray("yes"));
        QCOMPARE(field(report, "terminal"), QByteArray("0"));
        QVERIFY2(field(report, "keyring") != readFile(path("caller-keyring")), report.constData());
        QCOMPARE(field(report, "securebits"), QByteArray("0"));
        for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
            QCOMPARE(field(report, set), QByteArray("0000000000000000"));
        QTRY_VERIFY_WITH_TIMEOUT(ended(descendant), kWaitMs);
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

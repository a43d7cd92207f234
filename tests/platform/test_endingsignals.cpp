// The process's one handler for the ending signals: every step runs, newest first, then the same signal
// ends the process; a signal the starting process ignored stays ignored.
#include "platform/endingsignals.h"

#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Written by the steps in the child, read back by the parent through a pipe.
int g_report = -1;

void reportA()
{
    (void)::write(g_report, "A", 1);
}

void reportB()
{
    (void)::write(g_report, "B", 1);
}

struct Ending
{
    int status = 0;
    QByteArray reported;
};

// Forks a child that adds the steps (B twice), optionally ignores the signal first, raises it, and
// would end with status 7 if it survived.
Ending raiseInChild(int signal, bool ignoredBefore)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        const struct rlimit noCore = {0, 0}; // QUIT would leave one
        ::setrlimit(RLIMIT_CORE, &noCore);
        g_report = pipeFds[1];
        if (ignoredBefore)
            (void)std::signal(signal, SIG_IGN);
        if (!tokenprompt::cleanUpOnEndingSignals(reportA) || !tokenprompt::cleanUpOnEndingSignals(reportB) ||
            !tokenprompt::cleanUpOnEndingSignals(reportB))
            ::_exit(3);
        ::raise(signal);
        ::_exit(7);
    }
    ::close(pipeFds[1]);
    Ending ending;
    char buffer[16];
    ssize_t length = 0;
    while ((length = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        ending.reported.append(buffer, static_cast<int>(length));
    ::close(pipeFds[0]);
    ::waitpid(child, &ending.status, 0);
    return ending;
}

} // namespace

class EndingSignalsTest : public QObject
{
    Q_OBJECT

private slots:
    void stepsRunThenTheSignalEnds_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("TERM") << SIGTERM;
        QTest::newRow("INT") << SIGINT;
        QTest::newRow("HUP") << SIGHUP;
        QTest::newRow("QUIT") << SIGQUIT;
    }

    void stepsRunThenTheSignalEnds()
    {
        QFETCH(int, signal);
        const Ending ending = raiseInChild(signal, false);
        QVERIFY2(WIFSIGNALED(ending.status), qPrintable(QString::number(ending.status)));
        QCOMPARE(WTERMSIG(ending.status), signal);
        QCOMPARE(ending.reported, QByteArray("BA")); // newest first, each once
    }

    void anIgnoredSignalStaysIgnored()
    {
        const Ending ending = raiseInChild(SIGHUP, true);
        QVERIFY(WIFEXITED(ending.status));
        QCOMPARE(WEXITSTATUS(ending.status), 7);
        QCOMPARE(ending.reported, QByteArray());
    }

    void otherSignalsAreLeftAlone()
    {
        const Ending ending = raiseInChild(SIGUSR1, false);
        QVERIFY(WIFSIGNALED(ending.status));
        QCOMPARE(WTERMSIG(ending.status), SIGUSR1);
        QCOMPARE(ending.reported, QByteArray());
    }
};

QTEST_GUILESS_MAIN(EndingSignalsTest)
#include "test_endingsignals.moc"

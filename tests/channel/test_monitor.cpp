// Tests of the close listener: what it takes for "close", the FIFO it makes, when it gives up.
#include "channel/monitor.h"

#include "platform/paths.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using tokenprompt::paths::kChannel;

namespace {

constexpr int kDeadlineMs = 5000;
// An account that owns nothing on this machine.
constexpr uid_t kOtherAccount = 4343;

bool pathExists(const char* path)
{
    struct stat st = {};
    return ::lstat(path, &st) == 0;
}

// Bytes written to the FIFO that its reader has not taken yet.
int unread(int fd)
{
    int pending = -1;
    return ::ioctl(fd, FIONREAD, &pending) == 0 ? pending : -1;
}

} // namespace

class TestMonitor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void messages_data();
    void messages();
    void makesItsOwnFifoWhateverStoodThere_data();
    void makesItsOwnFifoWhateverStoodThere();
    void refusesDirectoryAtPath();
    void givesUpWithoutItsFifo_data();
    void givesUpWithoutItsFifo();
    void stopEndsListenerWithoutSignal();

private:
    mode_t m_umask = 022;
};

void TestMonitor::initTestCase()
{
    // A listener that wrongly ended leaves no reader: a write must fail, not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
}

void TestMonitor::init()
{
    m_umask = ::umask(022);
    ::unlink(kChannel);
}

void TestMonitor::cleanup()
{
    ::unlink(kChannel);
    ::umask(m_umask);
}

void TestMonitor::messages_data()
{
    QTest::addColumn<QByteArrayList>("writes"); // each write is read on its own
    QTest::addColumn<bool>("freshWriters");     // each write from a writer that then goes away
    QTest::addColumn<bool>("closes");

    QTest::newRow("the five bytes") << QByteArrayList{"close"} << false << true;
    QTest::newRow("with a NUL") << QByteArrayList{QByteArray("close\0", 6)} << false << true;
    QTest::newRow("NUL and more bytes") << QByteArrayList{QByteArray("close\0junk", 10)} << false << true;
    QTest::newRow("bare close after a longer read") << QByteArrayList{"closeXYZ", "close"} << false << true;
    QTest::newRow("after a writer came and went") << QByteArrayList{"closeXYZ", "close"} << true << true;
    QTest::newRow("with a line feed") << QByteArrayList{"close\n"} << false << false;
    QTest::newRow("doubled") << QByteArrayList{"closeclose"} << false << false;
    QTest::newRow("split across reads") << QByteArrayList{"clo", "se"} << false << false;
    QTest::newRow("upper case") << QByteArrayList{"CLOSE"} << false << false;
}

void TestMonitor::messages()
{
    QFETCH(QByteArrayList, writes);
    QFETCH(bool, freshWriters);
    QFETCH(bool, closes);

    monitor listener;
    QSignalSpy spy(&listener, &monitor::notifyTokenEvent);
    std::atomic<bool> channelGoneAtSignal{false};
    connect(
        &listener, &monitor::notifyTokenEvent, this, [&] { channelGoneAtSignal = !pathExists(kChannel); },
        Qt::DirectConnection);
    listener.start();

    int writer = -1;
    auto openWriter = [&writer] {
        QTRY_VERIFY_WITH_TIMEOUT((writer = ::open(kChannel, O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0,
                                 kDeadlineMs);
    };
    openWriter();
    auto closeWriter = qScopeGuard([&writer] { ::close(writer); });

    // Waiting until each write is taken makes it one read of its own. A fresh writer comes only
    // between writes: after the last one the listener may be removing its channel.
    for (int i = 0; i < writes.size(); ++i) {
        if (freshWriters && i > 0) {
            ::close(writer);
            openWriter();
        }
        const QByteArray& bytes = writes[i];
        QCOMPARE(::write(writer, bytes.constData(), static_cast<std::size_t>(bytes.size())),
                 ssize_t(bytes.size()));
        QTRY_COMPARE_WITH_TIMEOUT(unread(writer), 0, kDeadlineMs);
    }
    if (!closes) {
        // Still listening: a later "close" is read by this listener and ends it.
        QVERIFY(listener.isRunning());
        QCOMPARE(::write(writer, "close", 5), ssize_t(5));
    }
    QTRY_VERIFY_WITH_TIMEOUT(listener.isFinished(), kDeadlineMs);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(unread(writer), 0);
    QVERIFY(channelGoneAtSignal);
}

void TestMonitor::makesItsOwnFifoWhateverStoodThere_data()
{
    QTest::addColumn<QString>("planted"); // what stands at the path before the listener is made
    QTest::addColumn<int>("umask");       // the umask the program was started with

    QTest::newRow("nothing, umask 077") << "nothing" << 077;
    QTest::newRow("nothing, umask 000") << "nothing" << 0;
    QTest::newRow("stale file") << "file" << 022;
    QTest::newRow("stale FIFO open to all") << "fifo" << 022;
    QTest::newRow("dangling link") << "dangling link" << 022;
    QTest::newRow("link to a victim file") << "victim link" << 022;
}

// The channel is this user's own: made afresh, never through a link, writable by the middleware of
// any account and readable by no other account, whatever the umask; the umask itself is kept.
void TestMonitor::makesItsOwnFifoWhateverStoodThere()
{
    QFETCH(QString, planted);
    QFETCH(int, umask);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray target = QFile::encodeName(dir.filePath("target"));
    if (planted == "file") {
        QFile file(QString::fromLatin1(kChannel));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("stale");
    } else if (planted == "fifo") {
        QCOMPARE(::mkfifo(kChannel, 0600), 0);
        QCOMPARE(::chmod(kChannel, 0666), 0);
    } else if (planted == "victim link") {
        QFile victim(QString::fromLocal8Bit(target));
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("victim");
        victim.close();
        QVERIFY(victim.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }
    if (planted.endsWith("link"))
        QCOMPARE(::symlink(target.constData(), kChannel), 0);
    ::umask(mode_t(umask));

    monitor listener;
    QCOMPARE(::umask(022), mode_t(umask));
    QCOMPARE(listener.channelError(), 0);
    struct stat st = {};
    QCOMPARE(::lstat(kChannel, &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
    QCOMPARE(st.st_mode & 07777, mode_t(0622));
    QCOMPARE(st.st_uid, ::geteuid());

    struct stat targetStat = {};
    if (planted == "victim link") {
        QFile victim(QString::fromLocal8Bit(target));
        QVERIFY(victim.open(QIODevice::ReadOnly));
        QCOMPARE(victim.readAll(), QByteArray("victim"));
        QCOMPARE(::stat(target.constData(), &targetStat), 0);
        QCOMPARE(targetStat.st_mode & 07777, mode_t(0600));
    } else {
        QCOMPARE(::lstat(target.constData(), &targetStat), -1);
    }

    // And it is the FIFO the listener reads.
    QSignalSpy spy(&listener, &monitor::notifyTokenEvent);
    listener.start();
    int writer = -1;
    QTRY_VERIFY_WITH_TIMEOUT((writer = ::open(kChannel, O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0,
                             kDeadlineMs);
    QCOMPARE(::write(writer, "close", 5), ssize_t(5));
    ::close(writer);
    QVERIFY(listener.wait(kDeadlineMs));
    QCOMPARE(spy.count(), 1);
}

void TestMonitor::refusesDirectoryAtPath()
{
    QCOMPARE(::mkdir(kChannel, 0755), 0);
    auto removeDirectory = qScopeGuard([] { ::rmdir(kChannel); });

    monitor listener;
    QCOMPARE(listener.channelError(), EISDIR);
    QSignalSpy spy(&listener, &monitor::notifyTokenEvent);
    listener.start();
    QVERIFY(listener.wait(kDeadlineMs));
    QCOMPARE(spy.count(), 0);
    struct stat st = {};
    QCOMPARE(::lstat(kChannel, &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
}

void TestMonitor::givesUpWithoutItsFifo_data()
{
    QTest::addColumn<QString>("planted"); // what replaces the FIFO before the listener starts
    QTest::newRow("FIFO removed") << "nothing";
    QTest::newRow("regular file") << "file";
    QTest::newRow("link to a FIFO") << "link";
    QTest::newRow("another FIFO of this user") << "fifo";
    QTest::newRow("the FIFO given to another account") << "chown";
}

// Whoever swapped the channel after it was made could read or block "close": the listener reads
// only the very FIFO it made.
void TestMonitor::givesUpWithoutItsFifo()
{
    QFETCH(QString, planted);
    if (planted == "chown" && ::geteuid() != 0)
        QSKIP("only root can give a file to another account");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    monitor listener;
    QSignalSpy spy(&listener, &monitor::notifyTokenEvent);
    if (planted == "chown") {
        QCOMPARE(::chown(kChannel, kOtherAccount, kOtherAccount), 0);
    } else if (planted == "fifo") {
        // Moved aside rather than removed: a freed inode number may be given to the new FIFO.
        QCOMPARE(::rename(kChannel, QFile::encodeName(dir.filePath("made")).constData()), 0);
    } else {
        QCOMPARE(::unlink(kChannel), 0);
    }
    if (planted == "file") {
        QFile file(QString::fromLatin1(kChannel));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("close");
    } else if (planted == "link") {
        const QByteArray fifo = QFile::encodeName(dir.filePath("fifo"));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QCOMPARE(::symlink(fifo.constData(), kChannel), 0);
    } else if (planted == "fifo") {
        QCOMPARE(::mkfifo(kChannel, 0622), 0);
    }

    listener.start();
    QVERIFY(listener.wait(kDeadlineMs));
    QCOMPARE(spy.count(), 0);
    // What was planted is not the listener's to remove.
    QCOMPARE(pathExists(kChannel), planted != "nothing");
}

void TestMonitor::stopEndsListenerWithoutSignal()
{
    monitor listener;
    QSignalSpy spy(&listener, &monitor::notifyTokenEvent);
    listener.start();
    int writer = -1;
    QTRY_VERIFY_WITH_TIMEOUT((writer = ::open(kChannel, O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0,
                             kDeadlineMs);
    ::close(writer);

    listener.stop();
    QVERIFY(listener.isFinished());
    QCOMPARE(spy.count(), 0);
    QVERIFY(pathExists(kChannel));
}

QTEST_GUILESS_MAIN(TestMonitor)
#include "test_monitor.moc"

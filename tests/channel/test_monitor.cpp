// Tests of the close listener: what it takes for "close", the FIFO it prepares, when it gives up.
#include "channel/monitor.h"

#include "platform/paths.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using tokenprompt::paths::kChannel;

namespace {

constexpr int kDeadlineMs = 5000;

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
    void replacesAnyFileByFifoWhateverTheUmask();
    void givesUpWithoutFifo_data();
    void givesUpWithoutFifo();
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
    QTest::addColumn<bool>("closes");

    QTest::newRow("the five bytes") << QByteArrayList{"close"} << true;
    QTest::newRow("with a NUL") << QByteArrayList{QByteArray("close\0", 6)} << true;
    QTest::newRow("NUL and more bytes") << QByteArrayList{QByteArray("close\0junk", 10)} << true;
    QTest::newRow("bare close after a longer read") << QByteArrayList{"closeXYZ", "close"} << true;
    QTest::newRow("with a line feed") << QByteArrayList{"close\n"} << false;
    QTest::newRow("doubled") << QByteArrayList{"closeclose"} << false;
    QTest::newRow("split across reads") << QByteArrayList{"clo", "se"} << false;
    QTest::newRow("upper case") << QByteArrayList{"CLOSE"} << false;
}

void TestMonitor::messages()
{
    QFETCH(QByteArrayList, writes);
    QFETCH(bool, closes);

    monitor listener;
    QSignalSpy spy(&listener, &monitor::notifyTokenEvent);
    std::atomic<bool> channelGoneAtSignal{false};
    connect(
        &listener, &monitor::notifyTokenEvent, this, [&] { channelGoneAtSignal = !pathExists(kChannel); },
        Qt::DirectConnection);
    listener.start();

    int writer = -1;
    QTRY_VERIFY_WITH_TIMEOUT((writer = ::open(kChannel, O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0,
                             kDeadlineMs);
    auto closeWriter = qScopeGuard([writer] { ::close(writer); });

    // Waiting until each write is taken makes it one read of its own.
    for (const QByteArray& bytes : writes) {
        QCOMPARE(::write(writer, bytes.constData(), bytes.size()), ssize_t(bytes.size()));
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

void TestMonitor::replacesAnyFileByFifoWhateverTheUmask()
{
    QFile planted(QString::fromLatin1(kChannel));
    QVERIFY(planted.open(QIODevice::WriteOnly));
    planted.write("stale");
    planted.close();
    ::umask(077);

    monitor listener;
    struct stat st = {};
    QCOMPARE(::lstat(kChannel, &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
    QCOMPARE(st.st_mode & 07777, mode_t(0666));
}

void TestMonitor::givesUpWithoutFifo_data()
{
    QTest::addColumn<QString>("planted"); // what replaces the FIFO before the listener starts
    QTest::newRow("FIFO removed") << "nothing";
    QTest::newRow("regular file") << "file";
    QTest::newRow("link to a FIFO") << "link";
}

void TestMonitor::givesUpWithoutFifo()
{
    QFETCH(QString, planted);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    monitor listener;
    QSignalSpy spy(&listener, &monitor::notifyTokenEvent);
    QCOMPARE(::unlink(kChannel), 0);
    if (planted == "file") {
        QFile file(QString::fromLatin1(kChannel));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("close");
    } else if (planted == "link") {
        const QByteArray fifo = QFile::encodeName(dir.filePath("fifo"));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QCOMPARE(::symlink(fifo.constData(), kChannel), 0);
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

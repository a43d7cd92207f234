// Tests of the control descriptor as a source of "close": what it takes for the message (beside the
// close FIFO's stricter rule), its end of file, and the close listener of a status view reading it.
#include "channel/closefifo.h"
#include "channel/controldescriptor.h"
#include "channel/monitor.h"
#include "platform/paths.h"
#include "testpipe.h"

#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tokenprompt;
using tokenprompt::testing::TestPipe;

namespace {

// Upper bound in milliseconds for waits that should succeed. They return as soon as the signal or
// the thread's end arrives, so a large value costs time only when a test fails.
constexpr int kDeadlineMs = 5000;

// Uses lstat, not stat, so that a dangling link at the path also counts as something standing
// there.
bool pathExists(const char* path)
{
    struct stat st = {};
    return ::lstat(path, &st) == 0;
}

} // namespace

// Each _data slot feeds its rows to the slot of the same name. The first pair checks the message
// rule on a buffer alone, the middle test checks reading from a pipe, and the last pair runs both
// through a listener thread.
class TestControlDescriptor : public QObject
{
    Q_OBJECT

private slots:
    // A write to a pipe with no reader then fails with EPIPE instead of killing the test process.
    void initTestCase() { std::signal(SIGPIPE, SIG_IGN); }

    // One read's bytes, as each source takes them; the FIFO's rule is the established one.
    void closeMessage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("onControl");
        QTest::addColumn<bool>("onFifo");

        QTest::newRow("close") << QByteArray("close") << true << true;
        QTest::newRow("close and line feed") << QByteArray("close\n") << true << false;
        // The explicit length keeps the trailing NUL: without it QByteArray would stop there and
        // repeat the "close" row.
        QTest::newRow("close and NUL") << QByteArray("close\0", 6) << true << true;
        // Seven bytes, with an x after the NUL. The FIFO's rule ignores what follows a NUL, while
        // the control descriptor's counts the length and refuses it.
        QTest::newRow("close, NUL, more") << QByteArray("close\0x", 7) << false << true;
        QTest::newRow("close and two line feeds") << QByteArray("close\n\n") << false << false;
        QTest::newRow("close and CR LF") << QByteArray("close\r\n") << false << false;
        QTest::newRow("close twice") << QByteArray("closeclose") << false << false;
        QTest::newRow("upper case") << QByteArray("CLOSE") << false << false;
        QTest::newRow("cut short") << QByteArray("clos") << false << false;
        QTest::newRow("blank first") << QByteArray(" close") << false << false;
        QTest::newRow("nothing") << QByteArray() << false << false;
    }

    void closeMessage()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, onControl);
        QFETCH(bool, onFifo);
        // As the listener reads: into a buffer zeroed before each read.
        char buffer[20] = {};
        // The longest row has 10 bytes, so zeros follow the message within the 20; a row of more
        // than 20 bytes would overrun the buffer.
        std::memcpy(buffer, bytes.constData(), static_cast<std::size_t>(bytes.size()));
        const ssize_t length = bytes.size();
        // No descriptor is needed, since the answer depends on the buffer and length passed in.
        QCOMPARE(ControlDescriptor(-1).isCloseMessage(buffer, length), onControl);
        QCOMPARE(CloseFifo().isCloseMessage(buffer, length), onFifo);
    }

    void readsBytesThenTheEnd()
    {
        TestPipe pipe;
        ControlDescriptor control(pipe.read);
        char buffer[20] = {};
        // The pipe is empty but its write end is still open, so the 50 ms run out and give 0,
        // which must differ from kEnded.
        QCOMPARE(control.waitAndRead(buffer, sizeof buffer, 50), ssize_t{0});
        QVERIFY(pipe.send("hello"));
        QCOMPARE(control.waitAndRead(buffer, sizeof buffer, 50), ssize_t{5});
        QVERIFY(pipe.send("close"));
        pipe.closeWrite();
        // Bytes written before the end come first.
        QCOMPARE(control.waitAndRead(buffer, sizeof buffer, 50), ssize_t{5});
        QCOMPARE(control.waitAndRead(buffer, sizeof buffer, 50), CloseSource::kEnded);
        // Asked again, because the end of file has to last and not turn back into a timeout.
        QCOMPARE(control.waitAndRead(buffer, sizeof buffer, 50), CloseSource::kEnded);
        // A number with no open descriptor behind it, as 1000 is expected to be here, counts as
        // ended too, so a caller does not wait on it for ever.
        QCOMPARE(ControlDescriptor(1000).waitAndRead(buffer, sizeof buffer, 50), CloseSource::kEnded);
    }

    // What the middleware does, and whether the view's listener then ends it.
    void listenerOnTheControlDescriptor_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("thenCloses");
        QTest::addColumn<bool>("ends");

        QTest::newRow("close") << QByteArray("close") << false << true;
        QTest::newRow("close and line feed") << QByteArray("close\n") << false << true;
        QTest::newRow("close and NUL") << QByteArray("close\0", 6) << false << true;
        // The empty message is never sent, so closing the write end is the only event the listener
        // sees.
        QTest::newRow("end of file") << QByteArray() << true << true;
        QTest::newRow("other bytes, then end of file") << QByteArray("hello") << true << true;
        QTest::newRow("other bytes") << QByteArray("hello") << false << false;
        QTest::newRow("upper case") << QByteArray("CLOSE") << false << false;
    }

    void listenerOnTheControlDescriptor()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, thenCloses);
        QFETCH(bool, ends);

        ::unlink(paths::kChannel);
        TestPipe pipe;
        monitor listener(pipe.read);
        QCOMPARE(listener.channelError(), 0);
        // Attached before the thread starts, so that an early signal cannot be missed.
        QSignalSpy closed(&listener, &monitor::notifyTokenEvent);
        QVERIFY(listener.startListening(QThread::InheritPriority));
        QVERIFY2(!pathExists(paths::kChannel), "a listener on the control descriptor makes no FIFO");

        if (!message.isEmpty())
            QVERIFY(pipe.send(message));
        if (thenCloses)
            pipe.closeWrite();
        if (ends) {
            QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, kDeadlineMs);
            // The signal may come before the thread has finished, so its end is checked
            // separately.
            QVERIFY(listener.wait(kDeadlineMs));
        } else {
            // Here the wait has to time out: false means that the thread is still running after
            // half a second with the pipe open.
            QVERIFY(!listener.wait(500));
            QCOMPARE(closed.count(), 0);
            listener.stop();
        }
        QVERIFY(!pathExists(paths::kChannel));
        // F_GETFD fails on a closed descriptor, so this shows that the finished listener left the
        // pipe's read end open.
        QVERIFY2(::fcntl(pipe.read, F_GETFD) >= 0, "the descriptor stays the process's");
    }
};

QTEST_GUILESS_MAIN(TestControlDescriptor)
#include "test_controldescriptor.moc"

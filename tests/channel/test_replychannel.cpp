// Tests of the reply channel: its name, what it writes to a listening FIFO, and what it never opens.
#include "channel/pinanswer.h"
#include "channel/pinkey.h"
#include "channel/replychannel.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tokenprompt;

namespace {

// A request id that no other test uses, so a stray FIFO cannot be confused with ours.
constexpr int kRequestId = 730417;
const QByteArray kKeyHex = "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123";

QByteArray channelPath()
{
    char name[ReplyChannel::kNameSize];
    ReplyChannel::formatName(kRequestId, name);
    return name;
}

// The descriptors of this process that lead to the file at path.
int descriptorsOn(const QByteArray& path)
{
    struct stat target = {};
    if (::stat(path.constData(), &target) != 0)
        return -1;
    int count = 0;
    const QDir fds("/proc/self/fd");
    for (const QString& entry : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat st = {};
        if (::stat(QFile::encodeName(fds.filePath(entry)).constData(), &st) == 0 &&
            st.st_dev == target.st_dev && st.st_ino == target.st_ino)
            ++count;
    }
    return count;
}

// -1 with EAGAIN while a writer holds the FIFO; 0 (end of file) once none does.
ssize_t peek(int fd)
{
    char byte;
    return ::read(fd, &byte, 1);
}

QByteArray readAll(int fd)
{
    QByteArray bytes;
    char chunk[256];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, static_cast<int>(n));
    return bytes;
}

enum class Planted
{
    FifoWithReader,
    FifoWithoutReader,
    Nothing,
    RegularFile,
    SymlinkToFile,
    SymlinkToListenedFifo,
    OtherUsersFifoWithReader,
};

enum class Step
{
    Ok,
    Cancel,
};

// Set in a forked child, which has only the thread that forked: what the test's other threads hold looks
// leaked to LeakSanitizer when the child exits.
bool inForkedChild = false;

} // namespace

// LeakSanitizer asks this hook at exit whether to look for leaks.
extern "C" int __lsan_is_turned_off()
{
    return inForkedChild ? 1 : 0;
}

Q_DECLARE_METATYPE(Planted)
Q_DECLARE_METATYPE(Step)

class TestReplyChannel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { ::unlink(channelPath().constData()); }
    void cleanup();
    void name_data();
    void name();
    void openOnlyOwnListenedFifo_data();
    void openOnlyOwnListenedFifo();
    void sendsEachAnswerInOneWrite();
    void reopenKeepsExactlyOneWriter();
    void answersEndTheProcess_data();
    void answersEndTheProcess();

private:
    QTemporaryDir m_dir;
    int m_readFd = -1;
};

void TestReplyChannel::initTestCase()
{
    const QString keyPath = m_dir.filePath("pin.key");
    QFile key(keyPath);
    QVERIFY(key.open(QIODevice::WriteOnly));
    QVERIFY(key.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    key.write(kKeyHex);
    key.close();
    std::string problem;
    QVERIFY2(PinKey::load(QFile::encodeName(keyPath).constData(), &problem), problem.c_str());
}

void TestReplyChannel::cleanup()
{
    if (m_readFd >= 0)
        ::close(m_readFd);
    m_readFd = -1;
    ::unlink(channelPath().constData());
}

void TestReplyChannel::name_data()
{
    QTest::addColumn<int>("requestId");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("17") << 17 << QByteArray("/tmp/Q5200MERAN_17");
    QTest::newRow("0") << 0 << QByteArray("/tmp/Q5200MERAN_0");
    QTest::newRow("-3") << -3 << QByteArray("/tmp/Q5200MERAN_-3");
    QTest::newRow("INT_MIN") << INT_MIN << QByteArray("/tmp/Q5200MERAN_-2147483648");
    QTest::newRow("INT_MAX") << INT_MAX << QByteArray("/tmp/Q5200MERAN_2147483647");
}

void TestReplyChannel::name()
{
    QFETCH(int, requestId);
    QFETCH(QByteArray, expected);
    char name[ReplyChannel::kNameSize];
    std::memset(name, 'x', sizeof name);
    ReplyChannel::formatName(requestId, name);
    QCOMPARE(QByteArray(name), expected);
}

void TestReplyChannel::openOnlyOwnListenedFifo_data()
{
    QTest::addColumn<Planted>("planted");
    QTest::addColumn<bool>("opens");
    QTest::newRow("our FIFO with a reader") << Planted::FifoWithReader << true;
    QTest::newRow("our FIFO, no reader") << Planted::FifoWithoutReader << false;
    QTest::newRow("nothing") << Planted::Nothing << false;
    QTest::newRow("regular file") << Planted::RegularFile << false;
    QTest::newRow("symlink to a file") << Planted::SymlinkToFile << false;
    QTest::newRow("symlink to a listened FIFO") << Planted::SymlinkToListenedFifo << false;
    QTest::newRow("other user's FIFO with a reader") << Planted::OtherUsersFifoWithReader << false;
}

// Whatever is planted, "close" reaches a reader only through a FIFO of our own at the path itself,
// and a file behind the path is left byte for byte as it was.
void TestReplyChannel::openOnlyOwnListenedFifo()
{
    QFETCH(Planted, planted);
    QFETCH(bool, opens);
    const QByteArray path = channelPath();
    const QByteArray target = QFile::encodeName(m_dir.filePath("target"));
    const QByteArray original("precious\0bytes\n", 15);
    ::unlink(target.constData());

    switch (planted) {
    case Planted::FifoWithReader:
    case Planted::FifoWithoutReader:
    case Planted::OtherUsersFifoWithReader:
        QVERIFY(::mkfifo(path.constData(), 0600) == 0);
        if (planted == Planted::OtherUsersFifoWithReader && ::chown(path.constData(), 65534, 65534) != 0)
            QSKIP("giving a FIFO to another user needs root");
        if (planted != Planted::FifoWithoutReader)
            m_readFd = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
        break;
    case Planted::SymlinkToListenedFifo:
        QVERIFY(::mkfifo(target.constData(), 0600) == 0);
        m_readFd = ::open(target.constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(::symlink(target.constData(), path.constData()) == 0);
        break;
    case Planted::RegularFile:
    case Planted::SymlinkToFile: {
        QFile file(QFile::decodeName(planted == Planted::RegularFile ? path : target));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(original);
        file.close();
        if (planted == Planted::SymlinkToFile)
            QVERIFY(::symlink(target.constData(), path.constData()) == 0);
        break;
    }
    case Planted::Nothing:
        break;
    }

    {
        ReplyChannel channel(kRequestId);
        QCOMPARE(channel.isOpen(), opens);
        channel.sendClose();
    }
    if (m_readFd >= 0)
        QCOMPARE(readAll(m_readFd), opens ? QByteArray("close") : QByteArray());
    if (planted == Planted::RegularFile || planted == Planted::SymlinkToFile) {
        QFile file(QFile::decodeName(planted == Planted::RegularFile ? path : target));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), original);
    }
}

void TestReplyChannel::sendsEachAnswerInOneWrite()
{
    const QByteArray path = channelPath();
    QVERIFY(::mkfifo(path.constData(), 0600) == 0);
    m_readFd = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(m_readFd >= 0);

    ReplyChannel channel(kRequestId);
    QVERIFY(channel.isOpen());
    unsigned char plaintext[64] = "123456789";
    channel.sendEnciphered(plaintext);
    QCOMPARE(readAll(m_readFd).toHex(), QByteArray("e184c00b08d473aaac2e2290add76c4c"));

    unsigned char empty[64] = {};
    channel.sendEnciphered(empty);
    QCOMPARE(readAll(m_readFd), QByteArray());

    channel.send("\0ab", 3);
    QCOMPARE(readAll(m_readFd), QByteArray("\0ab", 3));

    channel.close();
    QVERIFY(!channel.isOpen());
    channel.sendClose();
    QCOMPARE(readAll(m_readFd), QByteArray());
}

// A reader waiting for end of file must never see it while a channel is held: a new descriptor replaces
// the held one only once it is open, and a failed reopen keeps the held one.
void TestReplyChannel::reopenKeepsExactlyOneWriter()
{
    const QByteArray path = channelPath();
    QVERIFY(::mkfifo(path.constData(), 0600) == 0);
    m_readFd = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(m_readFd >= 0);

    ReplyChannel held;
    QVERIFY(!held.isOpen());
    QCOMPARE(descriptorsOn(path), 1); // the reader's own
    for (int press = 0; press < 3; ++press) {
        QVERIFY(held.reopen(kRequestId));
        QCOMPARE(descriptorsOn(path), 2);
        QCOMPARE(peek(m_readFd), ssize_t(-1));
        QCOMPARE(errno, EAGAIN);
    }

    // The middleware has gone from the path: the attempt fails and the held writer stays.
    ::unlink(path.constData());
    QVERIFY(!held.reopen(kRequestId));
    QVERIFY(held.isOpen());
    QCOMPARE(peek(m_readFd), ssize_t(-1));

    ReplyChannel moved(std::move(held));
    QVERIFY(!held.isOpen());
    held.sendClose();
    moved.sendClose();
    QCOMPARE(readAll(m_readFd), QByteArray("close"));
    moved.close();
    QCOMPARE(peek(m_readFd), ssize_t(0));
}

// The OK and Cancel steps of both PIN dialogs: the answer, then status 0 whether or not it could be sent.
void TestReplyChannel::answersEndTheProcess_data()
{
    QTest::addColumn<Step>("step");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("OK") << Step::Ok << true << QByteArray::fromHex("e184c00b08d473aaac2e2290add76c4c");
    QTest::newRow("cancel") << Step::Cancel << true << QByteArray("close");
    QTest::newRow("cancel, nobody listening") << Step::Cancel << false << QByteArray();
}

void TestReplyChannel::answersEndTheProcess()
{
    QFETCH(Step, step);
    QFETCH(bool, listening);
    QFETCH(QByteArray, written);

    const QByteArray path = channelPath();
    if (listening) {
        QVERIFY(::mkfifo(path.constData(), 0600) == 0);
        m_readFd = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(m_readFd >= 0);
    }

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        inForkedChild = true;
        // As a dialog does: OK opens the channel first; Cancel opens it itself.
        ReplyChannel channel;
        if (step == Step::Ok) {
            channel.reopen(kRequestId);
            PinBuffer plaintext;
            composePinAnswer(reinterpret_cast<const unsigned char*>("123456789"), 9, plaintext);
            answerPinAndExit(channel, plaintext);
        }
        answerCloseAndExit(channel, kRequestId);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    if (listening)
        QCOMPARE(readAll(m_readFd), written);
}

QTEST_GUILESS_MAIN(TestReplyChannel)
#include "test_replychannel.moc"

// Tests of the PIN dialogs' answers: the layout the dialogs compose is the one the peer reads back, and
// the OK and Cancel steps send their bytes and end the process with status 0.
#include "channel/pinanswer.h"
#include "channel/pincipher.h"
#include "pinanswer.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tokenprompt;

namespace {

// A request id that no other test uses, so a stray FIFO cannot be confused with ours.
constexpr int kRequestId = 730418;
const QByteArray kKeyHex = "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123";

const unsigned char* bytesOf(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

QByteArray channelPath()
{
    char name[ReplyChannel::kNameSize];
    ReplyChannel::formatName(kRequestId, name);
    return name;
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

enum class Step
{
    Ok,
    Cancel,
};

} // namespace

Q_DECLARE_METATYPE(Step)

class TestPinAnswer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void peerReadsWhatIsComposed_data();
    void peerReadsWhatIsComposed();
    void stepsEndTheProcess_data();
    void stepsEndTheProcess();

private:
    QTemporaryDir m_dir;
    int m_readFd = -1;
};

void TestPinAnswer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString keyPath = m_dir.filePath("pin.key");
    QFile key(keyPath);
    QVERIFY(key.open(QIODevice::WriteOnly));
    QVERIFY(key.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    key.write(kKeyHex);
    key.close();
    std::string problem;
    QVERIFY2(PinKey::load(QFile::encodeName(keyPath).constData(), &problem), problem.c_str());
}

void TestPinAnswer::cleanup()
{
    if (m_readFd >= 0)
        ::close(m_readFd);
    m_readFd = -1;
    ::unlink(channelPath().constData());
}

void TestPinAnswer::peerReadsWhatIsComposed_data()
{
    QTest::addColumn<bool>("change");
    QTest::addColumn<QByteArray>("oldPin");
    QTest::addColumn<QByteArray>("newPin");
    QTest::addColumn<QByteArray>("report"); // "answer: none" where the answer does not fit

    const QByteArray twenty = "abcdefghijklmnopqrst";
    QTest::newRow("set, 6") << false << QByteArray() << QByteArray("123456") << QByteArray("pin: 123456\n");
    QTest::newRow("set, 20") << false << QByteArray() << twenty << "pin: " + twenty + "\n";
    QTest::newRow("set, 63 fills the buffer")
        << false << QByteArray() << QByteArray(63, 'x') << "pin: " + QByteArray(63, 'x') + "\n";
    QTest::newRow("set, 64 does not fit")
        << false << QByteArray() << QByteArray(64, 'x') << QByteArray("answer: none\n");
    QTest::newRow("change, 6 and 6") << true << QByteArray("123456") << QByteArray("654321")
                                     << QByteArray("old: 123456\nnew: 654321\n");
    QTest::newRow("change, 20 and 20")
        << true << twenty << twenty.toUpper() << "old: " + twenty + "\nnew: " + twenty.toUpper() + "\n";
    QTest::newRow("change, a plus in the new PIN")
        << true << QByteArray("123456") << QByteArray("65+321") << QByteArray("old: 123456\nnew: 65+321\n");
    QTest::newRow("change, 31 and 31 fill the buffer")
        << true << QByteArray(31, 'o') << QByteArray(31, 'n')
        << "old: " + QByteArray(31, 'o') + "\nnew: " + QByteArray(31, 'n') + "\n";
    QTest::newRow("change, 31 and 32 do not fit")
        << true << QByteArray(31, 'o') << QByteArray(32, 'n') << QByteArray("answer: none\n");
    QTest::newRow("change, an old PIN longer than the buffer")
        << true << QByteArray(70, 'o') << QByteArray("654321") << QByteArray("answer: none\n");
}

void TestPinAnswer::peerReadsWhatIsComposed()
{
    QFETCH(bool, change);
    QFETCH(QByteArray, oldPin);
    QFETCH(QByteArray, newPin);
    QFETCH(QByteArray, report);

    PinBuffer plaintext;
    std::memset(plaintext.data(), 'z', PinBuffer::capacity());
    const auto newSize = static_cast<std::size_t>(newPin.size());
    const bool fits = change ? composeChangeAnswer(bytesOf(oldPin), static_cast<std::size_t>(oldPin.size()),
                                                   bytesOf(newPin), newSize, plaintext)
                             : composePinAnswer(bytesOf(newPin), newSize, plaintext);
    QCOMPARE(fits, report != "answer: none\n");
    if (!fits)
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(plaintext.data()), kPinBufferSize),
                 QByteArray(kPinBufferSize, '\0'));

    unsigned char ciphertext[kPinBufferSize] = {};
    const int count = des3EncryptWithKey(bytesOf(QByteArray::fromHex(kKeyHex)), plaintext.data(), ciphertext);
    const auto kind = change ? peer::AnswerKind::ChangePin : peer::AnswerKind::Pin;
    QCOMPARE(QByteArray::fromStdString(peer::describeAnswer(kind, ciphertext, static_cast<std::size_t>(count),
                                                            bytesOf(QByteArray::fromHex(kKeyHex)))),
             report);
}

void TestPinAnswer::stepsEndTheProcess_data()
{
    QTest::addColumn<Step>("step");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("OK") << Step::Ok << true << QByteArray::fromHex("e184c00b08d473aaac2e2290add76c4c");
    QTest::newRow("cancel") << Step::Cancel << true << QByteArray("close");
    QTest::newRow("cancel, nobody listening") << Step::Cancel << false << QByteArray();
}

void TestPinAnswer::stepsEndTheProcess()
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

QTEST_GUILESS_MAIN(TestPinAnswer)
#include "test_pinanswer.moc"

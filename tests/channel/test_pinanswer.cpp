// Tests of the PIN dialogs' answers: the layout that the dialogs compose is the one the peer reads back.
#include "channel/pinanswer.h"
#include "channel/pincipher.h"
#include "pinanswer.h"

#include <QtTest>

#include <cstring>

using namespace tokenprompt;

namespace {

// 48 hex digits give 24 bytes, three different 8-byte DES keys. Both the encryption and the peer
// use this key.
const QByteArray kKeyHex = "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123";

// A view, not a copy: the pointer holds only while the array lives unchanged. A temporary passed
// in lasts to the end of the full expression, which covers the call it is an argument of.
const unsigned char* bytesOf(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

} // namespace

// Each row goes the whole way round: compose, encrypt, then let the peer decrypt and describe the
// answer, so a change of layout on one side only shows up as a different report.
class TestPinAnswer : public QObject
{
    Q_OBJECT

private slots:
    void peerReadsWhatIsComposed_data();
    void peerReadsWhatIsComposed();
};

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
    // One byte past the longest accepted PIN, so the pair 63 and 64 pins down the limit.
    QTest::newRow("set, 64 does not fit")
        << false << QByteArray() << QByteArray(64, 'x') << QByteArray("answer: none\n");
    QTest::newRow("change, 6 and 6") << true << QByteArray("123456") << QByteArray("654321")
                                     << QByteArray("old: 123456\nnew: 654321\n");
    QTest::newRow("change, 20 and 20")
        << true << twenty << twenty.toUpper() << "old: " + twenty + "\nnew: " + twenty.toUpper() + "\n";
    // An old PIN is sent as typed, plus signs and all; a new PIN never holds one, so the last one splits.
    QTest::newRow("change, a plus in the old PIN")
        << true << QByteArray("12+456") << QByteArray("654321") << QByteArray("old: 12+456\nnew: 654321\n");
    // Composed as +a+b+c++654321: splitting at the last plus leaves the old PIN whole, its own
    // final plus included.
    QTest::newRow("change, an old PIN of plus signs")
        << true << QByteArray("+a+b+c+") << QByteArray("654321") << QByteArray("old: +a+b+c+\nnew: 654321\n");
    // Sent as 123456+65+321 it would be read back as old 123456+65 and new 321, hence the refusal.
    QTest::newRow("change, a plus in the new PIN is not composed")
        << true << QByteArray("123456") << QByteArray("65+321") << QByteArray("answer: none\n");
    // The separating plus counts too: 31 + 1 + 31 = 63 bytes, while the next row reaches 64.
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
    // Filled with a non-zero byte first, so that bytes the composer fails to overwrite or clear
    // become visible.
    std::memset(plaintext.data(), 'z', PinBuffer::capacity());
    const auto newSize = static_cast<std::size_t>(newPin.size());
    const bool fits = change ? composeChangeAnswer(bytesOf(oldPin), static_cast<std::size_t>(oldPin.size()),
                                                   bytesOf(newPin), newSize, plaintext)
                             : composePinAnswer(bytesOf(newPin), newSize, plaintext);
    // The expected report also tells whether composing should succeed, so the table needs no
    // column for it.
    QCOMPARE(fits, report != "answer: none\n");
    // A refused answer must leave the buffer all zeros, with neither the filler nor part of a PIN
    // in it. The test still encrypts those zeros, and the peer has to report them as no answer.
    if (!fits)
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(plaintext.data()), kPinBufferSize),
                 QByteArray(kPinBufferSize, '\0'));

    unsigned char ciphertext[kPinBufferSize] = {};
    const int count = des3EncryptWithKey(bytesOf(QByteArray::fromHex(kKeyHex)), plaintext.data(), ciphertext);
    const auto kind = change ? peer::AnswerKind::ChangePin : peer::AnswerKind::Pin;
    // The peer gets the length that the encryption returned, not the buffer's size, as it would
    // from a real dialog's output.
    QCOMPARE(QByteArray::fromStdString(peer::describeAnswer(kind, ciphertext, static_cast<std::size_t>(count),
                                                            bytesOf(QByteArray::fromHex(kKeyHex)))),
             report);
}

QTEST_GUILESS_MAIN(TestPinAnswer)
#include "test_pinanswer.moc"

// Tests of how tokenprompt-peer reports reply-channel answers and reads its command line.
#include "options.h"
#include "pinanswer.h"

#include <QtTest>

#include <cstring>

using namespace tokenprompt;
using namespace tokenprompt::peer;

namespace {

// 24 bytes, three DES keys of 8 bytes each. Both encipher() and describe() use it, so a report can
// show the original text only if deciphering undoes the enciphering.
const QByteArray kKey = QByteArray::fromHex("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");

// The pointer refers to the array's own bytes, so the array has to outlive its use.
const unsigned char* bytesOf(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// The cipher call gets no length, only a buffer whose remainder is zero, so the text must stay
// shorter than 100 bytes. The longest one here has 20 + 1 + 20 = 41. The return value is the
// number of enciphered bytes.
QByteArray encipher(const QByteArray& text)
{
    unsigned char plaintext[100] = {};
    std::memcpy(plaintext, text.constData(), static_cast<std::size_t>(text.size()));
    unsigned char out[100];
    const int n = des3EncryptWithKey(bytesOf(kKey), plaintext, out);
    return QByteArray(reinterpret_cast<const char*>(out), n);
}

QByteArray describe(AnswerKind kind, const QByteArray& answer)
{
    return QByteArray::fromStdString(
        describeAnswer(kind, bytesOf(answer), static_cast<std::size_t>(answer.size()), bytesOf(kKey)));
}

// Runs the parser on a command line given as one string of blank-separated words.
bool parse(const QByteArray& line, PeerOptions* options, std::string* error)
{
    // Splitting at each blank means that two blanks in a row would produce an empty argument, and
    // that no argument can contain a blank. The list owns the bytes that argv points to, so it
    // must live until the parser returns.
    QList<QByteArray> words = line.split(' ');
    words.prepend("tokenprompt-peer");
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    return parsePeerOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

} // namespace

// Qt needs this to store the enum in a test column. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(AnswerKind)

class TestPeerAnswer : public QObject
{
    Q_OBJECT

private slots:
    void escaping();
    void report_data();
    void report();
    void commandLine_data();
    void commandLine();
    void badCommandLine_data();
    void badCommandLine();
};

void TestPeerAnswer::escaping()
{
    // The length is given because the data contains a zero byte, at which a plain string would
    // end. Printable ASCII stays as it is, the blank and the tilde included, the backslash is
    // doubled, and other bytes become \x with two lower-case digits. Even the line feed is written
    // as \x0a, so the result stays on one line.
    const QByteArray raw("a \\+~\x7f\x1f\n\xe9\0z", 11);
    QCOMPARE(QByteArray::fromStdString(escapeBytes(bytesOf(raw), static_cast<std::size_t>(raw.size()))),
             QByteArray("a \\\\+~\\x7f\\x1f\\x0a\\xe9\\x00z"));
}

void TestPeerAnswer::report_data()
{
    QTest::addColumn<AnswerKind>("kind");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("expected");
    const AnswerKind pin = AnswerKind::Pin;
    const AnswerKind change = AnswerKind::ChangePin;
    QTest::newRow("nothing") << pin << QByteArray() << QByteArray("answer: none\n");
    QTest::newRow("close") << change << QByteArray("close") << QByteArray("answer: close\n");
    // A close answer has to match byte for byte; neither another case nor a trailing line feed is
    // accepted.
    QTest::newRow("close in upper case")
        << pin << QByteArray("CLOSE") << QByteArray("answer: malformed (5 bytes)\n");
    QTest::newRow("close and a line feed")
        << pin << QByteArray("close\n") << QByteArray("answer: malformed (6 bytes)\n");
    // 264 is 33 blocks of 8 bytes, so it is the length and not a broken block that makes this
    // answer malformed.
    QTest::newRow("too long to decipher")
        << pin << QByteArray(264, 'x') << QByteArray("answer: malformed (264 bytes)\n");
    QTest::newRow("6-character PIN") << pin << encipher("123456") << QByteArray("pin: 123456\n");
    QTest::newRow("20-character PIN")
        << pin << encipher("abcdefghijklmnopqrst") << QByteArray("pin: abcdefghijklmnopqrst\n");
    // The deciphered PIN is escaped like any other bytes, while the plus is printable and stays.
    QTest::newRow("escaped PIN") << pin << encipher("a\\b\xe9?+1") << QByteArray("pin: a\\\\b\\xe9?+1\n");
    // Only the kind decides whether a plus separates two PINs. The answer itself does not tell, so
    // the caller must pass the kind that fits the request.
    QTest::newRow("verify keeps a plus") << pin << encipher("12+456") << QByteArray("pin: 12+456\n");
    QTest::newRow("change") << change << encipher("123456+654321")
                            << QByteArray("old: 123456\nnew: 654321\n");
    // A new PIN never holds a plus; an old one set elsewhere may.
    QTest::newRow("change splits at the last plus")
        << change << encipher("old+pin+new") << QByteArray("old: old+pin\nnew: new\n");
    QTest::newRow("change of 20 and 20")
        << change << encipher("old-pin-twenty-chars+NEW-PIN-twenty-chars")
        << QByteArray("old: old-pin-twenty-chars\nnew: NEW-PIN-twenty-chars\n");
    // With nothing to split at, the whole text is reported as one PIN rather than as malformed.
    QTest::newRow("change without a plus") << change << encipher("12345678") << QByteArray("pin: 12345678\n");
}

void TestPeerAnswer::report()
{
    QFETCH(AnswerKind, kind);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, expected);
    QCOMPARE(describe(kind, answer), expected);
}

void TestPeerAnswer::commandLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("requestId");
    QTest::addColumn<double>("closeAfter");
    QTest::addColumn<QStringList>("fields");
    // The id is 1 unless given, and -1.0 means that no delay was asked for. The two cannot be
    // confused, as a negative delay on the command line is refused.
    QTest::newRow("verify") << QByteArray("verify") << 9 << 1 << -1.0 << QStringList();
    QTest::newRow("set, id after") << QByteArray("set --id 42") << 10 << 42 << -1.0 << QStringList();
    // Options may come before or after the command, and the form with an equals sign lets a value
    // begin with a hyphen.
    QTest::newRow("change, negative id") << QByteArray("--id=-3 change") << 14 << -3 << -1.0 << QStringList();
    // notice takes its mode from the argument, while the other commands have a fixed one.
    QTest::newRow("notice") << QByteArray("notice 8001") << 8001 << 1 << -1.0 << QStringList();
    // The double hyphen ends the options, so -5 is read as the mode and not as an unknown option.
    QTest::newRow("notice, negative mode") << QByteArray("notice -- -5") << -5 << 1 << -1.0 << QStringList();
    // The fields keep their order, and the option after them is not taken for one.
    QTest::newRow("confirm fields") << QByteArray("confirm Amount:1 Payee:Li --close-after 0.5") << 13 << 1
                                    << 0.5 << QStringList{"Amount:1", "Payee:Li"};
    // The text of a prompt is not a field, so the list stays empty.
    QTest::newRow("prompt") << QByteArray("prompt hello") << 11 << 1 << -1.0 << QStringList();
    QTest::newRow("wait") << QByteArray("wait --close-after=2") << 2057 << 1 << 2.0 << QStringList();
    QTest::newRow("choose") << QByteArray("choose --program /bin/true") << 2058 << 1 << -1.0 << QStringList();
}

void TestPeerAnswer::commandLine()
{
    QFETCH(QByteArray, line);
    QFETCH(int, mode);
    QFETCH(int, requestId);
    QFETCH(double, closeAfter);
    QFETCH(QStringList, fields);
    PeerOptions options;
    std::string error;
    // On failure the parser's own message is printed, which says more than the failed condition.
    QVERIFY2(parse(line, &options, &error), error.c_str());
    QCOMPARE(options.mode, mode);
    QCOMPARE(options.requestId, requestId);
    QCOMPARE(options.closeAfterSeconds, closeAfter);
    QStringList parsedFields;
    for (const std::string& field : options.fields)
        parsedFields << QString::fromStdString(field);
    QCOMPARE(parsedFields, fields);
}

void TestPeerAnswer::badCommandLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("unknown command") << QByteArray("sign");
    QTest::newRow("notice without mode") << QByteArray("notice");
    // The whole word has to be a number; reading 9 and dropping the x would open the wrong view.
    QTest::newRow("notice, mode not a number") << QByteArray("notice 9x");
    // One more than the largest 32-bit int, 2147483647, so the value must be refused rather than
    // wrap around to a negative id.
    QTest::newRow("id out of range") << QByteArray("verify --id 2147483648");
    QTest::newRow("id not a number") << QByteArray("verify --id one");
    QTest::newRow("option without value") << QByteArray("verify --key");
    QTest::newRow("unknown option") << QByteArray("verify --pin 123456");
    // A PIN is never taken from the command line: verify accepts no argument.
    QTest::newRow("extra argument") << QByteArray("verify 123456");
    // The delay belongs to views that the peer closes, such as those of wait and confirm, not to a
    // request that waits for an answer.
    QTest::newRow("close-after on verify") << QByteArray("verify --close-after 1");
    QTest::newRow("negative delay") << QByteArray("wait --close-after -1");
    // The transaction text comes either from a file or from the fields, so naming both is an
    // error.
    QTest::newRow("file and fields") << QByteArray("confirm --file f a:b");
    QTest::newRow("two prompt texts") << QByteArray("prompt one two");
}

void TestPeerAnswer::badCommandLine()
{
    QFETCH(QByteArray, line);
    PeerOptions options;
    std::string error;
    // Failure has two signs, the return value and a message. The wording is left open here, so
    // messages can change without touching these rows.
    QVERIFY(!parse(line, &options, &error));
    QVERIFY(!error.empty());
}

QTEST_GUILESS_MAIN(TestPeerAnswer)
#include "test_peeranswer.moc"

// The texts a caller gives one PIN dialog over the text descriptor: the block the library writes is
// the block the program reads, and the program refuses every block outside the format's limits.
#include "channel/pintexts.h"

#include <QtTest>

#include <random>
#include <string>
#include <unistd.h>

using namespace tokenprompt;

// Checks the parser of a name=value block on fixed tables of good and bad input, then against the
// encoder and on a real pipe. Each table test takes its rows from the slot of the same name ending
// in _data, which Qt Test runs first. The round trip joins encodePinTexts to parsePinTexts, so a
// change to one side of the format alone shows up there. The last test covers how much
// readPinTexts takes from a descriptor.
class TestPinTexts : public QObject
{
    Q_OBJECT

private slots:
    void accepted_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QByteArray>("prompt");
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<qulonglong>("codePage");
        // An empty block is valid: both texts stay empty and the code page is 0, as without a
        // language line.
        QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray() << 0ULL;
        QTest::newRow("all three, any order")
            << QByteArray("language=1033\nerror=Wrong PIN, 2 tries left\nprompt=PIN of token A\n")
            << QByteArray("PIN of token A") << QByteArray("Wrong PIN, 2 tries left") << 1033ULL;
        // Only the first '=' splits a line, so the value here is "a=b".
        QTest::newRow("'=' inside a value")
            << QByteArray("prompt=a=b\n") << QByteArray("a=b") << QByteArray() << 0ULL;
        QTest::newRow("empty value") << QByteArray("error=\n") << QByteArray() << QByteArray() << 0ULL;
        // 256 bytes each is still accepted; the refused rows use 257. The block is 527 bytes, well
        // below its own limit.
        QTest::newRow("longest texts")
            << QByteArray("prompt=" + QByteArray(256, 'p') + "\nerror=" + QByteArray(256, 'e') + "\n")
            << QByteArray(256, 'p') << QByteArray(256, 'e') << 0ULL;
        QTest::newRow("five digits") << QByteArray("language=99999\n") << QByteArray() << QByteArray()
                                     << 99999ULL;
        // Read as decimal despite the leading zero: 02052 gives 2052.
        QTest::newRow("leading zero")
            << QByteArray("language=02052\n") << QByteArray() << QByteArray() << 2052ULL;
    }

    void accepted()
    {
        QFETCH(QByteArray, block);
        QFETCH(QByteArray, prompt);
        QFETCH(QByteArray, error);
        QFETCH(qulonglong, codePage);
        PinTexts texts;
        std::string problem;
        QVERIFY2(parsePinTexts(block.toStdString(), &texts, &problem), problem.c_str());
        QCOMPARE(QByteArray::fromStdString(texts.prompt), prompt);
        QCOMPARE(QByteArray::fromStdString(texts.error), error);
        QCOMPARE(qulonglong(texts.codePage), codePage);
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QByteArray>("problem");
        QTest::newRow("unknown name") << QByteArray("title=Bank\n") << QByteArray("line 1: not prompt=");
        QTest::newRow("no '='") << QByteArray("prompt\n") << QByteArray("line 1: not prompt=");
        QTest::newRow("empty line") << QByteArray("prompt=a\n\n") << QByteArray("line 2: not prompt=");
        QTest::newRow("name twice") << QByteArray("error=a\nerror=b\n")
                                    << QByteArray("line 2: error given twice");
        QTest::newRow("no line feed at the end")
            << QByteArray("prompt=a") << QByteArray("line 1: no line feed");
        QTest::newRow("CR ends no line")
            << QByteArray("prompt=a\r\nerror\r\n") << QByteArray("line 2: not prompt=");
        QTest::newRow("prompt over 256 bytes") << QByteArray("prompt=" + QByteArray(257, 'p') + "\n")
                                               << QByteArray("line 1: prompt longer than 256");
        QTest::newRow("error over 256 bytes") << QByteArray("error=" + QByteArray(257, 'e') + "\n")
                                              << QByteArray("line 1: error longer than 256");
        QTest::newRow("block over 1 KiB")
            << QByteArray("prompt=a\n" + QByteArray(1020, '\n')) << QByteArray("more than 1024 bytes");
        // The explicit length keeps the bytes from the NUL on, which the constructor would
        // otherwise drop.
        QTest::newRow("NUL byte") << QByteArray("prompt=a\0b\n", 11) << QByteArray("a NUL byte");
        // strtoul alone would let several of these through: it skips leading space, takes a sign
        // and stops at the first bad character.
        for (const char* language :
             {"0", "", "123456", "10a3", "+1033", "-1", " 1033", "1033 ", "../../etc/x"})
            QTest::newRow(qPrintable(QStringLiteral("language '%1'").arg(QString::fromLatin1(language))))
                << QByteArray("language=") + language + "\n"
                << QByteArray("line 1: language is not a code page");
    }

    void refused()
    {
        QFETCH(QByteArray, block);
        QFETCH(QByteArray, problem);
        PinTexts texts;
        texts.prompt = "untouched";
        std::string found;
        QVERIFY(!parsePinTexts(block.toStdString(), &texts, &found));
        QVERIFY2(QByteArray::fromStdString(found).startsWith(problem), found.c_str());
        QCOMPARE(texts.prompt, std::string("untouched"));
        // The line never quotes the caller's bytes.
        QVERIFY(found.find('\n') == std::string::npos);
    }

    // Whatever texts within the limits the library encodes (no line feed, no NUL), the program reads
    // back exactly; over seeded random texts of every length up to the limit.
    void roundTrip()
    {
        // The fixed seed gives the same texts on each run, so a failing round can be repeated.
        std::mt19937 random(20270105);
        for (int round = 0; round < 2000; ++round) {
            PinTexts given;
            for (std::string* text : {&given.prompt, &given.error}) {
                const std::size_t length = random() % (kPinTextBytes + 1);
                for (std::size_t i = 0; i < length; ++i) {
                    char byte;
                    do
                        byte = static_cast<char>(random() % 256);
                    while (byte == '\n' || byte == '\0');
                    *text += byte;
                }
            }
            // About one round in three has code page 0. As "language=0" is refused, such a round
            // passes only if the encoder leaves that line out.
            given.codePage = random() % 3 == 0 ? 0 : 1 + random() % 99999;
            PinTexts read;
            std::string problem;
            QVERIFY2(parsePinTexts(encodePinTexts(given), &read, &problem), problem.c_str());
            QCOMPARE(read.prompt, given.prompt);
            QCOMPARE(read.error, given.error);
            QCOMPARE(read.codePage, given.codePage);
        }
    }

    // From a descriptor: read to its end, and no more than one byte past the limit of a longer one.
    void fromDescriptor()
    {
        int fds[2];
        QVERIFY(::pipe(fds) == 0);
        const std::string block = "prompt=PIN of token A\nlanguage=1033\n";
        // The block fits in the pipe's buffer, so one thread can write it before reading. The
        // write end is closed next, or the reader would wait for more.
        QCOMPARE(::write(fds[1], block.data(), block.size()), ssize_t(block.size()));
        ::close(fds[1]);
        PinTexts texts;
        std::string problem;
        QVERIFY2(readPinTexts(fds[0], &texts, &problem), problem.c_str());
        ::close(fds[0]);
        QCOMPARE(texts.prompt, std::string("PIN of token A"));
        QCOMPARE(texts.codePage, 1033UL);

        QVERIFY(::pipe(fds) == 0);
        const std::string longer(kPinTextsBlockBytes + 100, '\n');
        QCOMPARE(::write(fds[1], longer.data(), longer.size()), ssize_t(longer.size()));
        // The write end is still open here, so the call has to stop at the size limit, not at end
        // of input.
        QVERIFY(!readPinTexts(fds[0], &texts, &problem));
        char rest[200];
        // Limit + 100 bytes written, limit + 1 taken: 99 remain.
        QCOMPARE(::read(fds[0], rest, sizeof rest), ssize_t(99));
        ::close(fds[0]);
        ::close(fds[1]);
    }
};

QTEST_GUILESS_MAIN(TestPinTexts)
#include "test_pintexts.moc"

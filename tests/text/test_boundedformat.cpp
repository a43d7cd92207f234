// Formatting catalogue texts into fixed buffers: templates that don't fit fall back, nothing overruns.
#include "text/boundedformat.h"

#include <QtTest>

// Checks how a catalogue text becomes a message in a char buffer of fixed size. takesAtMostInts
// decides whether a template may be used with a given number of int arguments; formatBounded and
// copyBounded then write to the buffer. Each test runs once for every row of the function with the
// same name ending in _data. The last test hands over buffers one byte longer than it reports, so
// that a write past the end shows.
class TestBoundedFormat : public QObject
{
    Q_OBJECT

private slots:
    void templateCheck_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<int>("ints");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("no conversion") << QByteArray("plain") << 0 << true;
        QTest::newRow("doubled percent") << QByteArray("100%% sure") << 0 << true;
        QTest::newRow("one int where none fits") << QByteArray("%d") << 0 << false;
        QTest::newRow("one int") << QByteArray("try %d") << 1 << true;
        // Surplus arguments are harmless to printf, missing ones are not: "try" with one int
        // passes, while "%d" with none is refused.
        QTest::newRow("fewer ints than given") << QByteArray("try") << 1 << true;
        QTest::newRow("flags and width") << QByteArray("%-05d|%+3i|%x") << 3 << true;
        QTest::newRow("string") << QByteArray("%s") << 2 << false;
        QTest::newRow("store count") << QByteArray("%n") << 2 << false;
        // The star takes an int of its own for the width, so this single conversion would use up
        // both arguments. It is refused although the count would fit.
        QTest::newRow("star width reads an argument") << QByteArray("%*d") << 2 << false;
        QTest::newRow("length modifier") << QByteArray("%ld") << 1 << false;
        QTest::newRow("positional") << QByteArray("%2$d %1$d") << 2 << false;
        QTest::newRow("too many ints") << QByteArray("%d %d %d") << 2 << false;
        QTest::newRow("trailing percent") << QByteArray("50%") << 0 << false;
        QTest::newRow("floating point") << QByteArray("%f") << 1 << false;
        // A width or precision of more than three digits would make printf run for seconds.
        QTest::newRow("width of three digits") << QByteArray("%999d") << 1 << true;
        // The leading zero is a flag and does not count as a digit of the width, so 999 still has
        // three.
        QTest::newRow("zero flag, width of three digits") << QByteArray("%0999d") << 1 << true;
        QTest::newRow("precision of three digits") << QByteArray("%.999x") << 1 << true;
        QTest::newRow("width and precision of three digits") << QByteArray("%-999.999i") << 1 << true;
        QTest::newRow("empty precision") << QByteArray("%.d") << 1 << true;
        QTest::newRow("width of four digits") << QByteArray("%1000d") << 1 << false;
        QTest::newRow("precision of four digits") << QByteArray("%.1000d") << 1 << false;
        // Digits are counted, not the value: .0001 means a precision of 1 but is written with four
        // digits.
        QTest::newRow("precision with leading zeros") << QByteArray("%.0001d") << 1 << false;
        QTest::newRow("largest int width") << QByteArray("%2147483647d") << 1 << false;
        QTest::newRow("second conversion too wide") << QByteArray("%d and %2147483647d") << 2 << false;
        QTest::newRow("two precisions") << QByteArray("%1.2.3d") << 1 << false;
    }

    void templateCheck()
    {
        QFETCH(QByteArray, format);
        QFETCH(int, ints);
        QFETCH(bool, accepted);
        QCOMPARE(tokenprompt::takesAtMostInts(format.toStdString(), ints), accepted);
    }

    void formatsOrFallsBack_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("template used") << QByteArray("%d to %d") << QByteArray("6 to 20");
        QTest::newRow("bad template replaced") << QByteArray("%s to %s") << QByteArray("fallback 6-20");
        QTest::newRow("one conversion is enough") << QByteArray("at least %d") << QByteArray("at least 6");
        // Both conversions pass the check, and the result would be 999 + 1 + 999 characters. The
        // 64-byte buffer keeps the first 63, all of them padding in front of the 6, plus the
        // terminator.
        QTest::newRow("widest accepted") << QByteArray("%999d|%.999d") << QByteArray(63, ' ');
        QTest::newRow("huge width replaced")
            << QByteArray("%2147483647d to %d") << QByteArray("fallback 6-20");
    }

    void formatsOrFallsBack()
    {
        QFETCH(QByteArray, format);
        QFETCH(QByteArray, expected);
        char out[64] = {};
        // The fallback takes the same two ints, so a refused template still shows both numbers.
        tokenprompt::formatBounded(out, sizeof out, format.toStdString(), "fallback %d-%d", 6, 20);
        QCOMPARE(QByteArray(out), expected);
    }

    void cutsAtCharacterBoundaries_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("expected");

        // "ab" then three-byte characters: a cut never leaves part of one.
        QTest::newRow("room for all") << 64 << QByteArray("ab\xE5\xAF\x86\xE7\xA0\x81");
        QTest::newRow("cut after a whole character") << 6 << QByteArray("ab\xE5\xAF\x86");
        // Seven bytes hold six of text and the terminator. "ab" and the first character use five;
        // the sixth would be a lone lead byte, so it is left out.
        QTest::newRow("cut inside the second character") << 7 << QByteArray("ab\xE5\xAF\x86");
        QTest::newRow("cut inside the first character") << 4 << QByteArray("ab");
        QTest::newRow("only the terminator fits") << 1 << QByteArray();
    }

    void cutsAtCharacterBoundaries()
    {
        QFETCH(int, size);
        QFETCH(QByteArray, expected);
        const std::string text = "ab\xE5\xAF\x86\xE7\xA0\x81";

        // One byte more than the size passed on: the '#' at index size must survive both calls.
        QByteArray copied(size + 1, '#');
        tokenprompt::copyBounded(copied.data(), static_cast<std::size_t>(size), text);
        QCOMPARE(QByteArray(copied.constData()), expected);
        QCOMPARE(copied.at(size), '#'); // nothing written past the buffer

        QByteArray formatted(size + 1, '#');
        tokenprompt::formatBounded(formatted.data(), static_cast<std::size_t>(size), text + "%d", "x", 7);
        // Only the start is compared, because the formatted text goes on with "7" where there is
        // room.
        QVERIFY(QByteArray(formatted.constData()).startsWith(expected));
        // fromUtf8 puts U+FFFD in place of a broken sequence, so bytes with half a character would
        // not survive the round trip.
        QVERIFY(QString::fromUtf8(formatted.constData()).toUtf8() == QByteArray(formatted.constData()));
        QCOMPARE(formatted.at(size), '#');
    }
};

// The class is defined in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestBoundedFormat)
#include "test_boundedformat.moc"

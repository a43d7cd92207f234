// The PIN policy: strength grades and the weak-PIN refusals as one table of cases, then the characters a
// PIN may hold.
#include "pin/pinpolicy.h"

#include "tokenprompt_config.h"

#include <QtTest>

namespace {

// Marks a row whose grade depends on the build's deny-list values and is not checked.
constexpr int kAnyGrade = -1;

QByteArray bytes(const char* text)
{
    // The copy ends at the first zero byte, so a row can hold control bytes such as 0x01 but not
    // 0x00.
    return QByteArray(text);
}

const unsigned char* data(const QByteArray& pin)
{
    // Even an empty QByteArray gives a non-null pointer here. It stays valid only while pin lives
    // unchanged.
    return reinterpret_cast<const unsigned char*>(pin.constData());
}

} // namespace

// QtTest runs the private slots in the order declared, and a slot with a namesake ending in _data
// runs once per row of that table, so the two names must change together.
class TestPinPolicy : public QObject
{
    Q_OBJECT

private slots:
    void policy_data();
    void policy();
    void negativeLengthIsNotRefused();
    void pinCharacters_data();
    void pinCharacters();
    void separatorInNewPin_data();
    void separatorInNewPin();
};

void TestPinPolicy::policy_data()
{
    QTest::addColumn<QByteArray>("pin");
    QTest::addColumn<int>("grade");
    QTest::addColumn<bool>("refused");

    const QByteArray weak1(tokenprompt::config::kWeakPin1);
    const QByteArray weak2(tokenprompt::config::kWeakPin2);

    // Length limits of the grade.
    QTest::newRow("five characters") << bytes("Qw3r!") << 0 << false;
    QTest::newRow("twenty-one bytes") << bytes("Qw3r!9Qw3r!9Qw3r!9Qw3") << 0 << false;
    // One byte shorter than the row above with the same four classes, so length alone moves the
    // grade from 0 to 3.
    QTest::newRow("twenty bytes") << bytes("Qw3r!9Qw3r!9Qw3r!9Qw") << 3 << false;

    // Grades by the classes that occur.
    QTest::newRow("six digits, no run") << bytes("139475") << 1 << false;
    QTest::newRow("lower-case only") << bytes("qwerty") << 2 << false;
    QTest::newRow("upper-case only") << bytes("QWERTY") << 2 << false;
    // A second case of letters adds nothing: still 2, as for either case alone.
    QTest::newRow("both cases") << bytes("QwErTy") << 2 << false;
    QTest::newRow("lower and digits") << bytes("qw3rt9") << 2 << false;
    // Differs from the row above only in T for t. That third class lifts the grade from 2 to 3.
    QTest::newRow("lower, digits, one upper") << bytes("qw3rT9") << 3 << false;
    QTest::newRow("digits and one special") << bytes("1394!5") << 2 << false;
    QTest::newRow("all four classes") << bytes("Qw3r!9") << 3 << false;
    QTest::newRow("specials only") << bytes("!@#$&(") << 1 << false;
    QTest::newRow("bytes above 0x7E only") << bytes("\xe9\xe0\xfc\xf1\xb5\xc7") << 1 << false;
    QTest::newRow("letters and spaces") << bytes("ab cd e") << 2 << false;
    // Grade 1 is the floor once the length is allowed, while 0 is kept for a wrong length. The
    // steps between these bytes differ, so it is no run either.
    QTest::newRow("control bytes and DEL count for nothing")
        << bytes("\x7f\x01\x7f\x02\x7f\x03") << 1 << false;

    // All one byte, and the two-byte rule.
    QTest::newRow("six identical letters") << bytes("aaaaaa") << 2 << true;
    // Grade and refusal are independent answers: a PIN of an allowed length can have a grade above
    // 0 and still be refused.
    QTest::newRow("six identical digits") << bytes("777777") << 1 << true;
    QTest::newRow("six spaces") << bytes("      ") << 1 << true;
    QTest::newRow("one byte") << bytes("a") << 0 << true;
    QTest::newRow("empty") << QByteArray() << 0 << true;
    // Two bytes have a single step, here 0x61 down to 0x39, so no second step can break the run.
    QTest::newRow("two different bytes") << bytes("a9") << 0 << true;
    QTest::newRow("two bytes alternating, six long") << bytes("ababab") << 2 << false;
    // The steps are 0, 0, 0, 0 and 1, so a check that stopped one byte early would refuse this
    // PIN.
    QTest::newRow("five equal, last differs") << bytes("aaaaab") << 2 << false;

    // Runs of any constant step.
    QTest::newRow("digits rising by one") << bytes("123456") << 1 << true;
    QTest::newRow("digits falling by one") << bytes("987654") << 1 << true;
    QTest::newRow("letters rising by one") << bytes("abcdef") << 2 << true;
    QTest::newRow("rising by two") << bytes("acegik") << 2 << true;
    // Runs go by byte value, not by class: '9' is 0x39, ':' 0x3A and ';' 0x3B, so the step stays 1
    // throughout.
    QTest::newRow("run past '9' into ':'") << bytes("6789:;") << 2 << true;
    QTest::newRow("falling across classes") << bytes("CBA@?>") << 2 << true;
    // The values are 1, 51, 101, 151, 201 and 251. As signed bytes 151 would be -105 and the step
    // would no longer be constant. The bytes 0x33 and 0x65 are '3' and 'e', hence grade 2.
    QTest::newRow("rising by 50 into high bytes") << bytes("\x01\x33\x65\x97\xc9\xfb") << 2 << true;
    QTest::newRow("falling across 0x80 (unsigned bytes)") << bytes("\x82\x81\x80\x7f\x7e\x7d") << 1 << true;
    QTest::newRow("last character breaks the run") << bytes("123457") << 1 << false;
    // The steps alternate between -32 and +32: equal in size, but not a constant step.
    QTest::newRow("one case of a letter, then the other") << bytes("aAaAaA") << 2 << false;

    // The deny list: exact bytes at length 6 only.
    QTest::newRow("deny-list PIN 1") << weak1 << kAnyGrade << true;
    QTest::newRow("deny-list PIN 2") << weak2 << kAnyGrade << true;
    // The extra byte makes the length 7, out of the list's reach. The row also needs build values
    // that do not form a run together with the "Z".
    QTest::newRow("deny-list PIN 1 and a seventh byte") << weak1 + "Z" << kAnyGrade << false;
    QTest::newRow("deny-list PIN 2 and a seventh byte") << weak2 + "Z" << kAnyGrade << false;
    // A value without lower-case letters is unchanged by toUpper() and stays refused. Otherwise
    // the upper-case form must be accepted, which holds only if it is not itself a run or another
    // listed PIN.
    QTest::newRow("deny-list PIN 1, other case")
        << weak1.toUpper() << kAnyGrade << (weak1.toUpper() == weak1);
}

void TestPinPolicy::policy()
{
    QFETCH(QByteArray, pin);
    QFETCH(int, grade);
    QFETCH(bool, refused);

    // Only the grade is skipped for the build's own values; their refusal is still compared below.
    if (grade != kAnyGrade)
        QCOMPARE(tokenprompt::checkPassword(data(pin), static_cast<int>(pin.size())), grade);
    QCOMPARE(tokenprompt::isContinousIncOrDec(data(pin), static_cast<int>(pin.size())), refused);
}

void TestPinPolicy::negativeLengthIsNotRefused()
{
    // At length 6 these bytes would be refused, so the false below comes from the negative length
    // alone. Length 0, in contrast, is refused.
    const unsigned char pin[] = "aaaaaa";
    QCOMPARE(tokenprompt::isContinousIncOrDec(pin, -1), false);
    QCOMPARE(tokenprompt::checkPassword(pin, -1), 0);
}

// Printable Latin-1 only: each such character is one byte of the same value in the answer.
void TestPinPolicy::pinCharacters_data()
{
    // A plain number rather than a QChar, since values such as 0x1F600 do not fit in 16 bits.
    QTest::addColumn<uint>("character");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("U+0000 would end the answer's text") << 0x0u << false;
    QTest::newRow("tab") << 0x9u << false;
    QTest::newRow("line feed") << 0xAu << false;
    QTest::newRow("U+001F") << 0x1Fu << false;
    QTest::newRow("space") << 0x20u << true;
    QTest::newRow("plus (allowed in an old PIN)") << 0x2Bu << true;
    QTest::newRow("tilde") << 0x7Eu << true;
    QTest::newRow("DEL") << 0x7Fu << false;
    QTest::newRow("U+0080 control") << 0x80u << false;
    // The last of the refused block that starts at 0x80; the next value, 0xA0, is allowed again.
    QTest::newRow("U+009F control") << 0x9Fu << false;
    QTest::newRow("no-break space") << 0xA0u << true;
    QTest::newRow("e acute") << 0xE9u << true;
    QTest::newRow("y diaeresis, the last") << 0xFFu << true;
    QTest::newRow("U+0100, past Latin-1") << 0x100u << false;
    QTest::newRow("Cyrillic Pe") << 0x41Fu << false;
    // Its low byte, 0xC6, lies in the allowed range, so a check that first cut the value to one
    // byte would accept it.
    QTest::newRow("Chinese") << 0x5BC6u << false;
    QTest::newRow("a lone surrogate") << 0xD83Du << false;
    QTest::newRow("a character beyond the BMP") << 0x1F600u << false;
    QTest::newRow("U+FF2B (fullwidth K; its low byte is '+')") << 0xFF2Bu << false;
}

void TestPinPolicy::pinCharacters()
{
    QFETCH(uint, character);
    QFETCH(bool, allowed);
    QCOMPARE(tokenprompt::isPinCharacter(static_cast<char32_t>(character)), allowed);
}

void TestPinPolicy::separatorInNewPin_data()
{
    QTest::addColumn<QByteArray>("pin");
    // The length is a column of its own so that a row can pass less than the array holds.
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("holds");

    QTest::newRow("none") << bytes("Ab3cd12x") << 8 << false;
    QTest::newRow("first") << bytes("+b3cd12x") << 8 << true;
    QTest::newRow("inside") << bytes("Ab+cd12x") << 8 << true;
    QTest::newRow("last") << bytes("Ab3cd12+") << 8 << true;
    // The '+' is at index 6 and a length of 6 covers indexes 0 to 5, so it must not be seen.
    QTest::newRow("beyond the length") << bytes("Ab3cd1+x") << 6 << false;
    QTest::newRow("other punctuation") << bytes("A-b=c&d,") << 8 << false;
    QTest::newRow("empty") << QByteArray() << 0 << false;
}

void TestPinPolicy::separatorInNewPin()
{
    QFETCH(QByteArray, pin);
    QFETCH(int, length);
    QFETCH(bool, holds);
    QCOMPARE(tokenprompt::holdsPinSeparator(data(pin), length), holds);
}

// No application object is created, so tests added here cannot rely on an event loop or widgets.
QTEST_APPLESS_MAIN(TestPinPolicy)
#include "test_pinpolicy.moc"

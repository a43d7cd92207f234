// The verify PIN dialog offscreen: its texts, OK enabling, the length notice and hostile prompt templates.
#include "pin/verifypin.h"
#include "pintestsupport.h"

#include "multilang/wxmultilang.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The dialog and the ReplyReader must be given the same id, or the reader would not be watching
// this dialog's channel.
constexpr int kRequestId = 52019;
// Also the expected prompt for each catalogue text that is turned down as a template.
const char kDefaultPrompt[] = "请输入6 - 20位Vexkey密码";

struct Dialog
{
    // Shown at once, because the tests send it key events and check that it stays visible after a
    // refusal.
    Dialog() : dialog(kRequestId) { dialog.show(); }

    template <typename T> T* find(const char* name)
    {
        T* widget = dialog.findChild<T*>(name);
        // Ends the whole run with the missing name instead of letting a test go on with a null
        // pointer. Renaming a widget in the dialog therefore means changing the names used here.
        if (!widget)
            qFatal("no widget named %s", name);
        return widget;
    }
    QLineEdit* pin() { return find<QLineEdit>("lineEdit_pin"); }
    QPushButton* ok() { return find<QPushButton>("pushButton_ok"); }
    QString prompt() { return find<QLabel>("label")->text(); }

    VerifyPin dialog;
};

} // namespace

class TestVerifyPin : public QObject
{
    Q_OBJECT

private slots:
    void defaultTexts();
    void okFollowsTheLength();
    void shortPinGetsTheLengthNotice();
    void pinsNoAnswerCanCarryAreRefused_data();
    void pinsNoAnswerCanCarryAreRefused();
    // Loads catalogues into the process-wide catalogue: keep these last.
    void promptFromCatalogue_data();
    void promptFromCatalogue();

private:
    // A member, so the directory outlives all rows and the path handed to the catalogue code stays
    // valid between them.
    QTemporaryDir m_catalogueDir;
};

void TestVerifyPin::defaultTexts()
{
    // Relies on no catalogue being loaded yet, since these are the built-in texts.
    Dialog d;
    QCOMPARE(d.dialog.windowTitle(), QString("验证Vexkey密码"));
    QCOMPARE(d.prompt(), QString(kDefaultPrompt));
    QCOMPARE(d.ok()->text(), QString("确定"));
    QCOMPARE(d.find<QPushButton>("pushButton_cancel")->text(), QString("取消"));
    QVERIFY(d.ok()->isDefault());
    QVERIFY(!d.ok()->isEnabled());
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    QCOMPARE(d.dialog.minimumSize(), QSize(335, 205));
    QCOMPARE(d.dialog.maximumSize(), QSize(335, 205));
    QCOMPARE(d.pin()->echoMode(), QLineEdit::Password);
    pintest::verifyNoInputMethod(d.pin());
}

void TestVerifyPin::okFollowsTheLength()
{
    Dialog d;
    // Five characters, the space included, are one short of the minimum; the sixth enables OK and
    // the backspace takes it away again.
    QTest::keyClicks(d.pin(), "a b!5");
    QVERIFY(!d.ok()->isEnabled());
    QTest::keyClicks(d.pin(), "6");
    QVERIFY(d.ok()->isEnabled());
    QTest::keyClick(d.pin(), Qt::Key_Backspace);
    QVERIFY(!d.ok()->isEnabled());

    // Five characters are left in the field, so 15 of these 19 fit and the last four, "1XYZ", are
    // dropped.
    QTest::keyClicks(d.pin(), "6789012345678901XYZ");
    QCOMPARE(d.pin()->text(), QString("a b!5678901234567890"));
    d.pin()->clear();
    // Text inserted in one go is held to the same limit as typed text: 24 characters become 20.
    d.pin()->insert("123456789012345678901234");
    QCOMPARE(d.pin()->text().size(), 20);
}

// The field's limits keep such a PIN from OK; reaching the handler anyway it gets notice 2017, is
// emptied and nothing is sent.
void TestVerifyPin::shortPinGetsTheLengthNotice()
{
    pintest::ReplyReader reader(kRequestId);
    QVERIFY(reader.isReady());
    Dialog d;
    pintest::NoticeHandler handler;
    // Counted after the reader, dialog and handler exist, so the one extra descriptor below can
    // only come from pressing OK.
    const int descriptors = pintest::openDescriptorCount();
    const QString lengthNotice = "pin length error ,please input again,请输入6 - 20位Vexkey密码";

    // Twice: each press opens the channel again, and the dialog still holds exactly one descriptor.
    QStringList expectedNotices;
    for (int press = 1; press <= 2; ++press) {
        d.pin()->setText("12345");
        // OK is disabled at five characters and a click would do nothing, so the slot is called by
        // name.
        QVERIFY(QMetaObject::invokeMethod(&d.dialog, "on_pushButton_ok_clicked"));

        // The << appends to expectedNotices itself: the first press is compared with one notice,
        // the second with two.
        QCOMPARE(handler.messages(), expectedNotices << lengthNotice);
        QCOMPARE(reader.read(), QByteArray());
        // Still one above the baseline on the second press; a channel left open by the first would
        // make it two.
        QCOMPARE(pintest::openDescriptorCount(), descriptors + 1);
        QVERIFY2(!reader.seesEndOfFile(), "the middleware would take the channel for finished");
        QVERIFY(d.pin()->text().isEmpty());
        QVERIFY(!d.ok()->isEnabled());
        QVERIFY(d.dialog.isVisible());
    }
}

// Refused whole with the invalid-characters notice: never sent with a stand-in for a character. Typed
// characters come from a keyboard layout of another script; controls cannot be typed, only pasted.
void TestVerifyPin::pinsNoAnswerCanCarryAreRefused_data()
{
    QTest::addColumn<bool>("pasted");
    QTest::addColumn<QString>("text");

    QTest::newRow("Cyrillic") << false << QStringLiteral("Пароль77");
    QTest::newRow("Chinese") << false << QStringLiteral("密码密码密码");
    QTest::newRow("one Cyrillic letter among Latin ones") << false << QStringLiteral("Qw3r!9П");
    QTest::newRow("pasted Cyrillic") << true << QStringLiteral("Пароль77");
    QTest::newRow("pasted, beyond the BMP") << true << QStringLiteral("Qw3r!9\U0001F600");
    QTest::newRow("pasted tab") << true << QStringLiteral("Qw3r\t!9");
    // The length of 7 is given because the conversion would otherwise stop at the embedded zero,
    // after "Qw3r".
    QTest::newRow("pasted U+0000") << true << QString::fromUtf16(u"Qw3r\0!9", 7);
    QTest::newRow("pasted DEL") << true << QStringLiteral("Qw3r!9\x7f");
    QTest::newRow("pasted C1 control") << true << QStringLiteral("Qw3r!9\x85");
}

void TestVerifyPin::pinsNoAnswerCanCarryAreRefused()
{
    QFETCH(bool, pasted);
    QFETCH(QString, text);

    pintest::ReplyReader reader(kRequestId);
    QVERIFY(reader.isReady());
    Dialog d;
    pintest::NoticeHandler handler;
    QStringList textBehindNotice;
    // Runs while the notice is up and records what the field holds at that moment. Both captured
    // objects must outlive the handler's use of them.
    handler.whileShown([&] { textBehindNotice << d.pin()->text(); });

    d.pin()->setFocus();
    if (pasted) {
        QGuiApplication::clipboard()->setText(text);
        d.pin()->paste();
        // Emptied so that no later paste can pick up this row's text.
        QGuiApplication::clipboard()->clear();
    } else {
        pintest::typeText(d.pin(), text);
    }
    // The field must take the text unchanged, otherwise the refusal below would be tested on a
    // different PIN.
    QCOMPARE(d.pin()->text(), text);
    // OK looks at the length alone, and each row has at least six characters, so the refusal has
    // to come from the handler.
    QVERIFY(d.ok()->isEnabled());
    // Return reaches OK because it is the default button.
    QTest::keyClick(d.pin(), Qt::Key_Return);

    QCOMPARE(handler.messages(), QStringList("pin have some invalid characters ,please input again."));
    // A list with one empty string, not an empty list: the notice was shown once, and the PIN was
    // already gone from the field by then.
    QCOMPARE(textBehindNotice, QStringList(QString()));
    QCOMPARE(reader.read(), QByteArray());
    QVERIFY(d.pin()->text().isEmpty());
    QVERIFY(!d.ok()->isEnabled());
    QVERIFY(d.dialog.isVisible());
}

void TestVerifyPin::promptFromCatalogue_data()
{
    QTest::addColumn<QByteArray>("catalogueText");
    QTest::addColumn<QString>("prompt");

    QTest::newRow("two ints") << QByteArray("Enter %d to %d characters") << "Enter 6 to 20 characters";
    // The 6 is left-aligned in three columns and 20 is 14 in hexadecimal.
    QTest::newRow("flags, width, other int conversions") << QByteArray("%-3i|%02x") << "6  |14";
    // The first "%%" is consumed as a pair, so the d after it is plain text and two int
    // conversions remain.
    QTest::newRow("doubled percent kept as text") << QByteArray("%%d %d %d%%") << "%d 6 20%";
    QTest::newRow("a string conversion") << QByteArray("%s %s") << kDefaultPrompt;
    QTest::newRow("three ints") << QByteArray("%d %d %d") << kDefaultPrompt;
    QTest::newRow("one int") << QByteArray("at least %d") << kDefaultPrompt;
    QTest::newRow("no conversion") << QByteArray("PIN") << kDefaultPrompt;
    QTest::newRow("%n") << QByteArray("%n%d %d") << kDefaultPrompt;
    // The star takes an int of its own, so this text would need three values where two are
    // supplied.
    QTest::newRow("star width") << QByteArray("%*d %d") << kDefaultPrompt;
    QTest::newRow("length modifier") << QByteArray("%ld %lld") << kDefaultPrompt;
    // Turned down even though it asks for exactly two ints.
    QTest::newRow("positional") << QByteArray("%2$d %1$d") << kDefaultPrompt;
    QTest::newRow("floating point") << QByteArray("%f %d") << kDefaultPrompt;
    QTest::newRow("trailing percent") << QByteArray("%d %d %") << kDefaultPrompt;

    // Cut to 127 bytes at a character boundary: 2 + 1 + 2 bytes, then 40 three-byte characters.
    const QByteArray longText = QByteArray("%d %d") + QString(60, QChar(0x5BC6)).toUtf8();
    // The template has 5 + 180 = 185 bytes. Once filled in, "6 20" takes 4 of the 127 bytes and
    // leaves 123, exactly 41 characters of three bytes.
    QTest::newRow("too long for the prompt") << longText << QString("6 20") + QString(41, QChar(0x5BC6));
}

void TestVerifyPin::promptFromCatalogue()
{
    QFETCH(QByteArray, catalogueText);
    QFETCH(QString, prompt);

    QVERIFY(m_catalogueDir.isValid());
    // The name is made of the prefix and code page set below, so all three must agree. Each row
    // overwrites the same file.
    QFile file(m_catalogueDir.filePath("vamlo_2052.lng"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[settings]\nCodePage=2052\nLanguage=Chinese\n[strings]\n20002=" + catalogueText + "\n");
    // Closing flushes the text to disk before the catalogue is read.
    file.close();
    wx_ml_setPath(m_catalogueDir.path().toStdString());
    wx_ml_setPrefix("vamlo");
    QVERIFY(wx_ml_setCodePage(2052));

    // Created only after the catalogue is in place, so that its prompt comes from this row's text.
    Dialog d;
    QCOMPARE(d.prompt(), prompt);
    // The limit counts UTF-8 bytes, not characters, and holds for the default prompt too.
    QVERIFY(d.prompt().toUtf8().size() <= 127);
}

int main(int argc, char** argv)
{
    return pintest::runGuarded<TestVerifyPin>(argc, argv);
}

#include "test_verifypin.moc"

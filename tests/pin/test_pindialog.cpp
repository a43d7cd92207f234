// The set/change PIN dialog offscreen: OK enabling, strength display, the order of the checks, key handling.
#include "pin/pindialog.h"
#include "pintestsupport.h"

#include "tokenprompt_config.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QtTest>

namespace {

// The same number ends the path that okWithoutReaderChangesNothing removes, so the two have to
// change together.
constexpr int kRequestId = 52017;

// The style sheets are compared as whole strings. A changed space or colour notation in the dialog
// fails these tests even when the button looks the same.
const char kOkEnabledStyle[] = "QPushButton { background-color: #d52816; border-radius:1px; }";
const char kOkDisabledStyle[] =
    "QPushButton {border:1px solid rgb(192, 191, 188); background-color: rgb(255, 255, 255); }";
// One grade paints every lit button in its own colour and leaves the rest in this one. Medium, for
// example, is kMedium, kMedium, kUnlit, not a weak button followed by a medium one.
const char kUnlit[] = "QPushButton {color: black;border-radius:0px;background-color: rgb(222, 221, 218);}";
const char kWeak[] = "QPushButton { background-color: #DE4F47; color: black; border-radius:0px;}";
const char kMedium[] = "QPushButton { background-color: #f7b16d; color: black; border-radius:0px;}";
const char kStrong[] = "QPushButton { background-color: #83eb49; color: black; border-radius:0px;}";

// These texts are matched in full against what the notice handler recorded, so they identify which
// check refused the PIN.
const char kConfirmDiffers[] = "Error in confirming the Vexkey password entry";
const char kSameAsOld[] = "The old and new Vexkey passwords are the same";
const char kWeakPin[] = "The password does not contain any combination of numbers and letters";
const char kInvalidCharacters[] = "pin have some invalid characters ,please input again.";
const char kPlusInNewPin[] = "The new password must not contain a plus sign (+), please input again.";

// One dialog as the launcher prepares it, with typed-in access to its widgets.
struct Dialog
{
    // The mode is chosen before the window shows and the focus is set after it. The tests
    // therefore start from a form that is laid out, visible and focused on its first field.
    explicit Dialog(unsigned mode)
    {
        dialog.tabFuncSelect(kRequestId, mode, 2052);
        dialog.show();
        dialog.setFocus1();
    }

    // Ends the run when the name is unknown, so callers can use the result without a null check.
    // QVERIFY cannot do this here, because it leaves the function with a plain return and this one
    // has to return a pointer.
    template <typename T> T* find(const char* name)
    {
        // findChild searches the object tree whether or not a widget is visible, so the old-PIN
        // field is found in set mode too.
        T* widget = dialog.findChild<T*>(name);
        if (!widget)
            qFatal("no widget named %s", name);
        return widget;
    }
    QLineEdit* oldPin() { return find<QLineEdit>("lineEdit_oldPin"); }
    QLineEdit* newPin() { return find<QLineEdit>("lineEdit_newPin"); }
    QLineEdit* confirmPin() { return find<QLineEdit>("lineEdit_confirmPin"); }
    QPushButton* ok() { return find<QPushButton>("OKBtn"); }

    void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        pintest::typeText(field, text);
    }
    // Set-mode callers pass an empty old PIN, because that field is hidden there. The confirmation
    // is typed last, which leaves the focus on it.
    void fill(const QString& oldText, const QString& newText, const QString& confirmText)
    {
        type(oldPin(), oldText);
        type(newPin(), newText);
        type(confirmPin(), confirmText);
    }
    // Listed from weak to strong, so an expected grade reads like the row of buttons on the
    // screen.
    QStringList strengthStyles()
    {
        return {find<QPushButton>("pushButton_weak")->styleSheet(),
                find<QPushButton>("pushButton_centre")->styleSheet(),
                find<QPushButton>("pushButton_strong")->styleSheet()};
    }

    PinDialog dialog;
};

} // namespace

// Qt Test runs each private slot as a test and calls it once per row of the slot with the same
// name plus "_data". Each test builds its own dialogs, so no typed text or focus carries over from
// one row to the next.
class TestPinDialog : public QObject
{
    Q_OBJECT

private slots:
    void initialState_data();
    void initialState();
    void okEnabling_data();
    void okEnabling();
    void oldPinRowTakesNoSpaceInSetMode();
    void strength_data();
    void strength();
    void strengthFollowsOnlyTheNewPin();
    void checkOrder_data();
    void checkOrder();
    void okWithoutReaderChangesNothing();
    void escapeIsIgnored();
    void enterPressesOnlyAnEnabledOk_data();
    void enterPressesOnlyAnEnabledOk();
};

void TestPinDialog::initialState_data()
{
    // The column type is strict: rows must give the mode as 10u or 14u, since a plain 10 is an int
    // and Qt Test stops on the mismatch. The string literals are accepted for QString columns.
    QTest::addColumn<unsigned>("mode");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QString>("secondLine");
    QTest::addColumn<QString>("focused");

    // Mode 10 hides the old-PIN row, so the focus starts in the new-PIN field. Mode 14 shows that
    // row and starts there.
    QTest::newRow("set") << 10u << "设置Vexkey密码"
                         << "欢迎使用Vexkey！Vexkey密码将用于后续交易过程，请妥善保管！"
                         << "请设置Vexkey密码，密码为6-20位数字或字母"
                         << "lineEdit_newPin";
    QTest::newRow("change") << 14u << "修改Vexkey密码"
                            << "欢迎修改Vexkey密码！Vexkey密码将用于后续交易过程，请妥善保管！"
                            << "密码为6-20位数字或字母"
                            << "lineEdit_oldPin";
}

void TestPinDialog::initialState()
{
    QFETCH(unsigned, mode);
    QFETCH(QString, title);
    QFETCH(QString, firstLine);
    QFETCH(QString, secondLine);
    QFETCH(QString, focused);

    Dialog d(mode);
    // Equal minimum, maximum and current sizes mean that the user cannot resize the dialog.
    QCOMPARE(d.dialog.size(), QSize(610, 425));
    QCOMPARE(d.dialog.minimumSize(), QSize(610, 425));
    QCOMPARE(d.dialog.maximumSize(), QSize(610, 425));
    QCOMPARE(d.find<QLabel>("label_title")->text(), title);
    QCOMPARE(d.ok()->text(), QString("确定"));
    QCOMPARE(d.find<QPushButton>("CancelBtn")->text(), QString("取消"));
    QVERIFY(!d.ok()->isEnabled());
    QCOMPARE(d.strengthStyles(), QStringList({kUnlit, kUnlit, kUnlit}));
    // This asks the dialog for its own focus widget, not the application. The answer holds even
    // while the window is not the active one.
    QCOMPARE(d.dialog.focusWidget()->objectName(), focused);

    // Two empty lines, then the two lines of the mode, each centred.
    QTextDocument* info = d.find<QTextBrowser>("textBrowser_info")->document();
    QCOMPARE(info->blockCount(), 4);
    QCOMPARE(info->findBlockByNumber(0).text(), QString());
    QCOMPARE(info->findBlockByNumber(1).text(), QString());
    QCOMPARE(info->findBlockByNumber(2).text(), firstLine);
    QCOMPARE(info->findBlockByNumber(3).text(), secondLine);
    // The alignment value can also carry vertical flags, so the mask keeps just the horizontal
    // part for the comparison.
    QCOMPARE(info->findBlockByNumber(2).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
             Qt::AlignHCenter);
    QCOMPARE(info->findBlockByNumber(3).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
             Qt::AlignHCenter);

    // All three fields are checked in both modes, so the old-PIN field keeps its limits even while
    // it is hidden.
    for (QLineEdit* field : {d.oldPin(), d.newPin(), d.confirmPin()}) {
        QCOMPARE(field->maxLength(), 20);
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        pintest::verifyNoInputMethod(field);
    }
}

void TestPinDialog::okEnabling_data()
{
    QTest::addColumn<unsigned>("mode");
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<QString>("confirmText");
    QTest::addColumn<bool>("enabled");

    // The rows sit on the limit: six characters are enough and five are not, tried on one field at
    // a time.
    QTest::newRow("set, 6 and 6") << 10u << ""
                                  << "qw3rt9"
                                  << "qw3rt9" << true;
    QTest::newRow("set, new 5") << 10u << ""
                                << "qw3rt"
                                << "qw3rt9" << false;
    QTest::newRow("set, confirm 5") << 10u << ""
                                    << "qw3rt9"
                                    << "qw3rt" << false;
    // Two things are shown at once. The three characters in the hidden field do not count against
    // OK, and "zzzzzz" enables it although it differs from "qw3rt9". Enabling looks at lengths;
    // equality is checked when OK is pressed.
    QTest::newRow("set, hidden old field ignored") << 10u << "abc"
                                                   << "qw3rt9"
                                                   << "zzzzzz" << true;
    QTest::newRow("change, all 6") << 14u << "old9pi"
                                   << "qw3rt9"
                                   << "qw3rt9" << true;
    QTest::newRow("change, old 5") << 14u << "old9p"
                                   << "qw3rt9"
                                   << "qw3rt9" << false;
    QTest::newRow("change, new 5") << 14u << "old9pi"
                                   << "qw3rt"
                                   << "qw3rt9" << false;
    // The text has 21 characters. OK stays off anyway because the other fields are empty, so the
    // length check in the test body is what shows that the last character was refused.
    QTest::newRow("change, 21st character refused") << 14u << "a1b2c3d4e5f6g7h8i9j0k"
                                                    << ""
                                                    << "" << false;
}

void TestPinDialog::okEnabling()
{
    QFETCH(unsigned, mode);
    QFETCH(QString, oldText);
    QFETCH(QString, newText);
    QFETCH(QString, confirmText);
    QFETCH(bool, enabled);

    Dialog d(mode);
    // The old-PIN field is hidden in set mode and cannot be typed into as a user would, so its
    // text is set directly. setText still emits textChanged, so the dialog's reaction to a change
    // is exercised.
    if (mode == 10)
        d.oldPin()->setText(oldText);
    else
        d.type(d.oldPin(), oldText);
    d.type(d.newPin(), newText);
    d.type(d.confirmPin(), confirmText);

    QCOMPARE(d.ok()->isEnabled(), enabled);
    QCOMPARE(d.ok()->styleSheet(), QString(enabled ? kOkEnabledStyle : kOkDisabledStyle));
    QVERIFY(d.oldPin()->text().size() <= 20);

    // Shortening a required field disables OK again.
    if (enabled) {
        // Every enabled row confirms with exactly six characters, so one Backspace brings the
        // field to five, just under the limit.
        QTest::keyClick(d.confirmPin(), Qt::Key_Backspace);
        QVERIFY(!d.ok()->isEnabled());
        QCOMPARE(d.ok()->styleSheet(), QString(kOkDisabledStyle));
    }
}

void TestPinDialog::oldPinRowTakesNoSpaceInSetMode()
{
    // Both forms have the same fixed size, which makes the positions of their fields comparable.
    Dialog set(10);
    Dialog change(14);
    auto* grid = set.dialog.findChild<QGridLayout*>("gridLayout");
    QVERIFY(grid);
    // An index of -1 means that the widget is out of the layout. Hiding it alone would leave it in
    // the grid.
    QCOMPARE(grid->indexOf(set.oldPin()), -1);
    QCOMPARE(grid->indexOf(set.find<QLabel>("label_oldPin")), -1);
    QVERIFY(set.oldPin()->isHidden());
    QVERIFY(set.find<QLabel>("label_oldPin")->isHidden());
    QVERIFY(!change.oldPin()->isHidden());

    // The new-PIN row moves up to where the change form has its old-PIN row.
    QTRY_COMPARE(set.newPin()->geometry(), change.oldPin()->geometry());
    // The retrying comparison above gives the pending layout time to settle, so a plain one is
    // enough here. Each row moves up by one: the set form's confirmation takes the place of the
    // change form's new PIN.
    QCOMPARE(set.confirmPin()->geometry(), change.newPin()->geometry());
}

void TestPinDialog::strength_data()
{
    QTest::addColumn<QString>("newText");
    QTest::addColumn<QStringList>("styles");

    QTest::newRow("empty") << "" << QStringList({kUnlit, kUnlit, kUnlit});
    // Four kinds of character but only five characters: length is decided first, and below six
    // there is no grade.
    QTest::newRow("5 characters") << "Qw3r!" << QStringList({kUnlit, kUnlit, kUnlit});
    QTest::newRow("digits: weak") << "139475" << QStringList({kWeak, kUnlit, kUnlit});
    // Lower-case letters alone reach medium while digits alone stay weak, so the grade is not
    // simply the number of character classes.
    QTest::newRow("letters: medium") << "qwerty" << QStringList({kMedium, kMedium, kUnlit});
    QTest::newRow("three classes: strong") << "Qw3rt9" << QStringList({kStrong, kStrong, kStrong});
    // Graded as the bytes OK would send: a PIN holding characters outside Latin-1 cannot be sent and gets
    // no grade.
    QTest::newRow("six Chinese characters: ungraded")
        << "密码密码密码" << QStringList({kUnlit, kUnlit, kUnlit});
    // Five of these characters take 15 bytes in UTF-8. A length counted in those bytes would pass
    // the minimum of six, and this row would catch it.
    QTest::newRow("five Chinese characters: ungraded")
        << "密码密码密" << QStringList({kUnlit, kUnlit, kUnlit});
    // The two plain digits at the end do not earn a grade for the rest.
    QTest::newRow("Cyrillic letters and digits: ungraded")
        << "Пароль77" << QStringList({kUnlit, kUnlit, kUnlit});
    // Lower-case letters, digits and the plus make three classes, hence strong. The display grades
    // such a PIN although pressing OK refuses it, as the plus rows of checkOrder show.
    QTest::newRow("a plus is graded as punctuation")
        << "ab+cd12x" << QStringList({kStrong, kStrong, kStrong});
    // The four accented letters count towards the length of six but add no class. That leaves only
    // the digits, so the grade is weak, as for "139475".
    QTest::newRow("Latin-1 letters count for no class") << "éèàù12" << QStringList({kWeak, kUnlit, kUnlit});
}

void TestPinDialog::strength()
{
    QFETCH(QString, newText);
    QFETCH(QStringList, styles);

    Dialog d(10);
    // Starting from strong means that a lower grade has to repaint the buttons. It also makes the
    // empty row a real change, since setting an empty text on an empty field emits no signal.
    d.type(d.newPin(), "Qw3r!9abc");
    d.newPin()->setText(newText);
    QCOMPARE(d.strengthStyles(), styles);
}

void TestPinDialog::strengthFollowsOnlyTheNewPin()
{
    Dialog d(14);
    d.type(d.newPin(), "qwerty");
    const QStringList medium{kMedium, kMedium, kUnlit};
    QCOMPARE(d.strengthStyles(), medium);
    // This text would be strong in the new-PIN field, and the "123" typed next would have no
    // grade, so a handler reading the wrong field shows up either way.
    d.type(d.oldPin(), "Qw3r!9");
    d.type(d.confirmPin(), "123");
    QCOMPARE(d.strengthStyles(), medium);
    d.oldPin()->clear();
    QCOMPARE(d.strengthStyles(), medium);
}

// Rows that break two rules at once fix the order of the checks: unsendable characters or a plus
// in the new PIN come first, then a differing confirmation, then equality with the old PIN, and
// weakness last.
void TestPinDialog::checkOrder_data()
{
    QTest::addColumn<unsigned>("mode");
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<QString>("confirmText");
    QTest::addColumn<QString>("notice");

    // Taken from the configuration, so the row follows the list when it changes. The entry needs
    // at least six characters, or OK would stay disabled and the test would stop before the press.
    const QString weak1 = QString::fromLatin1(tokenprompt::config::kWeakPin1);
    QTest::newRow("set, confirmation differs in one character") << 10u << ""
                                                                << "Qw3r!9"
                                                                << "Qw3r!8" << kConfirmDiffers;
    QTest::newRow("set, weak and confirmation differs") << 10u << ""
                                                        << "123456"
                                                        << "123457" << kConfirmDiffers;
    QTest::newRow("set, rising run") << 10u << ""
                                     << "123456"
                                     << "123456" << kWeakPin;
    QTest::newRow("set, deny-list PIN") << 10u << "" << weak1 << weak1 << kWeakPin;
    QTest::newRow("change, equal to old and weak") << 14u << "111111"
                                                   << "111111"
                                                   << "111111" << kSameAsOld;
    QTest::newRow("change, equal to old, strong") << 14u << "Qw3r!9"
                                                  << "Qw3r!9"
                                                  << "Qw3r!9" << kSameAsOld;
    // The comparison with the old PIN respects case, so "aaaaaa" is not the same as "AAAAAA". It
    // goes on to the weakness check, which refuses it.
    QTest::newRow("change, equal to old but for case, weak") << 14u << "AAAAAA"
                                                             << "aaaaaa"
                                                             << "aaaaaa" << kWeakPin;
    QTest::newRow("change, equal to old and mismatch") << 14u << "Qw3r!9"
                                                       << "Qw3r!9"
                                                       << "Qw3r!0" << kConfirmDiffers;

    // Characters that no answer can carry, in any field; they come before every other rule.
    QTest::newRow("set, Cyrillic") << 10u << ""
                                   << "Пароль77"
                                   << "Пароль77" << kInvalidCharacters;
    QTest::newRow("set, Chinese") << 10u << ""
                                  << "密码密码密码"
                                  << "密码密码密码" << kInvalidCharacters;
    // The confirmation also differs from the new PIN here, yet the notice is about the character.
    QTest::newRow("set, only the confirmation") << 10u << ""
                                                << "Qw3r!9"
                                                << "Qw3r!П" << kInvalidCharacters;
    QTest::newRow("change, only the old PIN") << 14u << "Пароль77"
                                              << "Qw3r!9"
                                              << "Qw3r!9" << kInvalidCharacters;
    QTest::newRow("change, Cyrillic and the same as old") << 14u << "Пароль77"
                                                          << "Пароль77"
                                                          << "Пароль77" << kInvalidCharacters;

    // A plus sign in a new PIN: the change answer's separator.
    QTest::newRow("set, plus inside") << 10u << ""
                                      << "Ab+cd12x"
                                      << "Ab+cd12x" << kPlusInNewPin;
    QTest::newRow("set, plus last") << 10u << ""
                                    << "Ab3cd12+"
                                    << "Ab3cd12+" << kPlusInNewPin;
    QTest::newRow("set, plus and confirmation differs") << 10u << ""
                                                        << "Ab+cd12x"
                                                        << "Ab+cd12y" << kPlusInNewPin;
    QTest::newRow("change, plus in the new PIN") << 14u << "Qw3r!9"
                                                 << "Ab+cd12x"
                                                 << "Ab+cd12x" << kPlusInNewPin;
    QTest::newRow("change, plus in old and new PIN, the same") << 14u << "Ab+cd12x"
                                                               << "Ab+cd12x"
                                                               << "Ab+cd12x" << kPlusInNewPin;
    // A plus in the old PIN alone raises no notice. The weak new PIN gives the row a refusal to
    // end on, so no answer is sent.
    QTest::newRow("change, plus only in the old PIN, new one weak") << 14u << "Ab+cd12x"
                                                                    << "123456"
                                                                    << "123456" << kWeakPin;
}

void TestPinDialog::checkOrder()
{
    QFETCH(unsigned, mode);
    QFETCH(QString, oldText);
    QFETCH(QString, newText);
    QFETCH(QString, confirmText);
    QFETCH(QString, notice);

    // The reader has to exist before OK is pressed. Without one a press does nothing, and no check
    // would run.
    pintest::ReplyReader reader(kRequestId);
    QVERIFY(reader.isReady());
    Dialog d(mode);
    pintest::NoticeHandler handler;
    // The fields let go of the PINs before the notice shows, not after.
    QStringList textsBehindNotice;
    handler.whileShown(
        [&] { textsBehindNotice << d.oldPin()->text() << d.newPin()->text() << d.confirmPin()->text(); });
    // Counted after the reader and the dialog exist and before the first press, so the one extra
    // descriptor expected below is the channel that the press opens.
    const int descriptors = pintest::openDescriptorCount();

    // Twice: each press opens the channel again, and the dialog still holds exactly one descriptor.
    QStringList expectedNotices;
    for (int press = 1; press <= 2; ++press) {
        textsBehindNotice.clear();
        if (mode == 14)
            d.type(d.oldPin(), oldText);
        d.type(d.newPin(), newText);
        d.type(d.confirmPin(), confirmText);
        // A click on a disabled button does nothing. Checking first keeps a length problem from
        // looking like a missing notice.
        QVERIFY(d.ok()->isEnabled());
        QTest::mouseClick(d.ok(), Qt::LeftButton);

        // The << appends to expectedNotices itself, so the list holds one notice after the first
        // press and two after the second, just as the handler accumulates them. There is no wait,
        // because the notice is shown and closed within the click.
        QCOMPARE(handler.messages(), expectedNotices << notice);
        QCOMPARE(textsBehindNotice, QStringList({"", "", ""}));
        QCOMPARE(reader.read(), QByteArray());
        QCOMPARE(pintest::openDescriptorCount(), descriptors + 1);
        QVERIFY2(!reader.seesEndOfFile(), "the middleware would take the channel for finished");

        // Cleared in full, OK off, strength unlit, focus back on the first visible field.
        QVERIFY(d.oldPin()->text().isEmpty());
        QVERIFY(d.newPin()->text().isEmpty());
        QVERIFY(d.confirmPin()->text().isEmpty());
        QVERIFY(!d.ok()->isEnabled());
        QCOMPARE(d.strengthStyles(), QStringList({kUnlit, kUnlit, kUnlit}));
        // oldPin is the first visible field only in change mode; in set mode the focus returns to
        // newPin.
        QCOMPARE(d.dialog.focusWidget(), mode == 14 ? d.oldPin() : d.newPin());
        QVERIFY(d.dialog.isVisible());
    }
}

void TestPinDialog::okWithoutReaderChangesNothing()
{
    ::unlink("/tmp/Q5200MERAN_52017");
    // With the path removed, a leftover from an earlier run cannot stand in for a reader.
    Dialog d(10);
    // The PINs differ on purpose. Had the checks run, the confirmation notice would appear, so an
    // empty message list shows that the press stopped before them.
    d.fill("", "123456", "123457");
    pintest::NoticeHandler handler;
    QTest::mouseClick(d.ok(), Qt::LeftButton);
    // Absence can only be tested after a wait, which gives a late notice the chance to appear.
    QTest::qWait(50);

    QVERIFY(handler.messages().isEmpty());
    // The typed PINs stay and OK remains enabled, so the user can press again without retyping.
    QCOMPARE(d.newPin()->text(), QString("123456"));
    QCOMPARE(d.confirmPin()->text(), QString("123457"));
    QVERIFY(d.ok()->isEnabled());
}

// A plain QDialog rejects itself on Escape; this dialog must stay open, keep its text and send
// nothing.
void TestPinDialog::escapeIsIgnored()
{
    pintest::ReplyReader reader(kRequestId);
    Dialog d(14);
    // Valid, matching PINs keep OK enabled, so a key wrongly taken for a press would have
    // something to send.
    d.fill("Qw3r!9", "qw3rt9", "qw3rt9");
    for (Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier}) {
        // The key goes to a field and to the dialog itself, since a line edit passes on keys that
        // it does not handle and both routes lead to the dialog.
        QTest::keyClick(d.confirmPin(), Qt::Key_Escape, modifiers);
        QTest::keyClick(&d.dialog, Qt::Key_Escape, modifiers);
    }
    QVERIFY(d.dialog.isVisible());
    // Zero is the starting result and also QDialog::Rejected, so the visibility check above is
    // what tells a rejected dialog from an untouched one.
    QCOMPARE(d.dialog.result(), 0);
    QCOMPARE(d.newPin()->text(), QString("qw3rt9"));
    QVERIFY(d.ok()->isEnabled());
    QCOMPARE(reader.read(), QByteArray());
}

void TestPinDialog::enterPressesOnlyAnEnabledOk_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("confirmText");
    QTest::addColumn<int>("notices");

    // A mismatch makes a press of OK visible as notice 2005 without ending the process.
    QTest::newRow("Return, OK disabled") << int(Qt::Key_Return) << "Qw3r!" << 0;
    // Qt reports the keypad's Enter and the main Return as different keys, so both are tried.
    QTest::newRow("Enter, OK disabled") << int(Qt::Key_Enter) << "Qw3r!" << 0;
    // Six characters enable OK, and the last one differs from "Qw3r!9", so the press ends in
    // exactly one notice. The five characters of the other rows keep OK disabled.
    QTest::newRow("Return, OK enabled") << int(Qt::Key_Return) << "Qw3r!0" << 1;
}

void TestPinDialog::enterPressesOnlyAnEnabledOk()
{
    QFETCH(int, key);
    QFETCH(QString, confirmText);
    QFETCH(int, notices);

    pintest::ReplyReader reader(kRequestId);
    Dialog d(10);
    d.fill("", "Qw3r!9", confirmText);
    pintest::NoticeHandler handler;
    QTest::keyClick(d.confirmPin(), Qt::Key(key));
    QTest::qWait(50);

    QCOMPARE(handler.messages().size(), notices);
    // A refused press clears the fields, so an emptied new PIN is a second sign that OK was
    // pressed, and a kept one that it was not.
    QCOMPARE(d.newPin()->text().isEmpty(), notices > 0);
    QCOMPARE(reader.read(), QByteArray());
}

int main(int argc, char** argv)
{
    return pintest::runGuarded<TestPinDialog>(argc, argv);
}

#include "test_pindialog.moc"

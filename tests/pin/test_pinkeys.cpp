// Keys in the PIN fields offscreen: dead keys and Compose compose as the compose table says, and keys
// that the length limit drops, typed or pasted, give a hint that shows and is spoken.
#include "accessibility/announcer.h"
#include "pin/pindialog.h"
#include "pin/verifypin.h"
#include "pintestsupport.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

struct Key
{
    int qtKey;
    quint32 keysym;
    QString text;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// A key press as the windowing system delivers it: the Qt key, the keysym and the text it types.
void press(QLineEdit* field, const Key& key)
{
    QKeyEvent event(QEvent::KeyPress, key.qtKey, key.modifiers, 0, key.keysym, 0, key.text);
    QApplication::sendEvent(field, &event);
}

Key letter(char c)
{
    return {Qt::Key_A + (QChar(c).toUpper().unicode() - 'A'), static_cast<quint32>(c), QString(QChar(c))};
}

const Key kDeadAcute{Qt::Key_Dead_Acute, XKB_KEY_dead_acute, {}};
const Key kDeadDiaeresis{Qt::Key_Dead_Diaeresis, XKB_KEY_dead_diaeresis, {}};
const Key kCompose{Qt::Key_Multi_key, XKB_KEY_Multi_key, {}};
const Key kShift{Qt::Key_Shift, XKB_KEY_Shift_L, {}};
const Key kBackspace{Qt::Key_Backspace, XKB_KEY_BackSpace, {}};
const Key kSelectAll{Qt::Key_A, XKB_KEY_a, QStringLiteral("\x01"), Qt::ControlModifier};
// What a dead key or Compose that composed nothing leaves in the field: no PIN may hold it.
const QString kNotComposed(QChar(0xfffd));

bool announced(QWidget* dialog, const QString& text)
{
    const auto announcers = dialog->findChildren<tokenprompt::Announcer*>();
    return std::any_of(announcers.begin(), announcers.end(),
                       [&text](const tokenprompt::Announcer* a) { return a->text() == text; });
}

} // namespace

using Keys = QList<Key>;
Q_DECLARE_METATYPE(Keys)

class TestPinKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("LC_ALL", "C.UTF-8"); }
    void sequencesEnterWhatTheyCompose_data();
    void sequencesEnterWhatTheyCompose();
    void composedCharacterReplacesTheSelection();
    void withoutATableADeadKeySpoilsTheEntry();
    void droppedKeysShowAndSpeakAHint_data();
    void droppedKeysShowAndSpeakAHint();
    void aDialogLeftInactiveSaysSoUntilItIsActive_data();
    void aDialogLeftInactiveSaysSoUntilItIsActive();
};

void TestPinKeys::sequencesEnterWhatTheyCompose_data()
{
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << Keys{letter('a'), letter('b')} << "ab";
    QTest::newRow("dead acute e") << Keys{kDeadAcute, letter('e')} << "é";
    QTest::newRow("dead diaeresis, shift, u") << Keys{kDeadDiaeresis, kShift, {Qt::Key_U, 'U', "U"}} << "Ü";
    QTest::newRow("dead acute q: no such character")
        << Keys{kDeadAcute, letter('q'), letter('x')} << kNotComposed + "qx";
    QTest::newRow("dead acute, backspace") << Keys{letter('a'), kDeadAcute, kBackspace, letter('e')} << "ae";
    QTest::newRow("dead acute, control a") << Keys{letter('a'), kDeadAcute, kSelectAll, letter('e')} << "e";
    QTest::newRow("compose, control a") << Keys{letter('a'), kCompose, kSelectAll, letter('s')} << "s";
    QTest::newRow("compose s s") << Keys{kCompose, letter('s'), letter('s')} << "ß";
    QTest::newRow("compose o c") << Keys{kCompose, letter('o'), letter('c')} << "©";
    QTest::newRow("compose then plain") << Keys{kCompose, letter('o'), letter('c'), letter('z')} << "©z";
}

void TestPinKeys::sequencesEnterWhatTheyCompose()
{
    QFETCH(Keys, keys);
    QFETCH(QString, shown);
    VerifyPin dialog(1);
    dialog.show();
    auto* field = dialog.findChild<QLineEdit*>("lineEdit_pin");
    for (const Key& key : keys)
        press(field, key);
    QCOMPARE(field->text(), shown);
}

void TestPinKeys::composedCharacterReplacesTheSelection()
{
    VerifyPin dialog(1);
    dialog.show();
    auto* field = dialog.findChild<QLineEdit*>("lineEdit_pin");
    field->setText("abcd");
    field->setSelection(1, 2);
    for (const Key& key : {kDeadAcute, letter('e')})
        press(field, key);
    QCOMPARE(field->text(), QString("aéd"));
}

void TestPinKeys::withoutATableADeadKeySpoilsTheEntry()
{
    qputenv("XLOCALEDIR", "/nonexistent");
    VerifyPin dialog(1);
    qunsetenv("XLOCALEDIR");
    dialog.show();
    auto* field = dialog.findChild<QLineEdit*>("lineEdit_pin");
    auto* hint = dialog.findChild<QLabel*>("label_pinHint");
    for (const Key& key : {letter('a'), kDeadAcute, letter('e')})
        press(field, key);
    // Never "ae", which the user did not mean: OK refuses the entry for the stand-in.
    QCOMPARE(field->text(), "a" + kNotComposed + "e");
    QVERIFY(!hint->isHidden());
    QVERIFY(announced(&dialog, hint->text()));
}

void TestPinKeys::droppedKeysShowAndSpeakAHint_data()
{
    QTest::addColumn<bool>("setDialog");
    QTest::addColumn<bool>("paste");
    QTest::newRow("verify, typed") << false << false;
    QTest::newRow("verify, pasted") << false << true;
    QTest::newRow("set, typed") << true << false;
    QTest::newRow("set, pasted") << true << true;
}

void TestPinKeys::droppedKeysShowAndSpeakAHint()
{
    QFETCH(bool, setDialog);
    QFETCH(bool, paste);
    PinDialog setPin;
    VerifyPin verify(1);
    QDialog* dialog = &verify;
    if (setDialog) {
        setPin.tabFuncSelect(1, PinDialog::kSetMode, 2052);
        dialog = &setPin;
    }
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto* field = dialog->findChild<QLineEdit*>(setDialog ? "lineEdit_newPin" : "lineEdit_pin");
    auto* hint = dialog->findChild<QLabel*>("label_pinHint");
    QVERIFY(hint);

    QTest::keyClicks(field, "abcdefghij012345678");
    QVERIFY(hint->isHidden());
    if (paste) {
        QGuiApplication::clipboard()->setText("9XYZ");
        field->paste();
    } else {
        QTest::keyClicks(field, "9X");
    }
    QCOMPARE(field->text(), QString("abcdefghij0123456789"));
    QVERIFY(!hint->isHidden());
    QVERIFY(!hint->text().isEmpty());
    QVERIFY(announced(dialog, hint->text()));
    // It stands in the dialog, clear of the fields and buttons.
    QVERIFY(dialog->rect().contains(hint->geometry()));
    QVERIFY(hint->height() > 0);
    for (const QWidget* other : dialog->findChildren<QWidget*>())
        if ((qobject_cast<const QLineEdit*>(other) || qobject_cast<const QPushButton*>(other)) &&
            other->isVisible())
            QVERIFY2(!QRect(other->mapTo(dialog, QPoint()), other->size()).intersects(hint->geometry()),
                     qPrintable(other->objectName()));

    // Room again: the hint goes.
    QTest::keyClick(field, Qt::Key_Backspace);
    QVERIFY(hint->isHidden());
}

void TestPinKeys::aDialogLeftInactiveSaysSoUntilItIsActive_data()
{
    QTest::addColumn<bool>("setDialog");
    QTest::newRow("verify") << false;
    QTest::newRow("set") << true;
}

// Where no client may hold the keyboard (Wayland; offscreen here), the compositor decides which window
// gets the keys: a dialog it leaves inactive says so, asks for attention, and takes it back once active.
void TestPinKeys::aDialogLeftInactiveSaysSoUntilItIsActive()
{
    QFETCH(bool, setDialog);
    PinDialog setPin;
    VerifyPin verify(1);
    QDialog* dialog = &verify;
    if (setDialog) {
        setPin.tabFuncSelect(1, PinDialog::kSetMode, 2052);
        dialog = &setPin;
    }
    QWidget other;
    other.show();
    dialog->show();
    auto* field = dialog->findChild<QLineEdit*>(setDialog ? "lineEdit_newPin" : "lineEdit_pin");
    field->setFocus();
    // Another window keeps the keys, as a compositor that refuses the activation leaves them.
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    auto* hint = dialog->findChild<QLabel*>("label_pinHint");
    QTRY_VERIFY_WITH_TIMEOUT(!hint->isHidden(), 5000);
    QVERIFY(announced(dialog, hint->text()));
    QVERIFY(!field->hasFocus());

    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QTRY_VERIFY(hint->isHidden());
    QTRY_VERIFY(field->hasFocus());
}

QTEST_MAIN(TestPinKeys)
#include "test_pinkeys.moc"

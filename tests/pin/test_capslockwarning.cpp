// The Caps Lock warning of both PIN dialogs, with a lock state the test sets: when it shows, where it
// goes (free space: nothing moves, nothing is covered) and when it hides again.
#include "pin/capslockwarning.h"
#include "pin/pindialog.h"
#include "pin/verifypin.h"
#include "pintestsupport.h"
#include "platform/capslock.h"

#include "accessibility/announcer.h"

#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

constexpr int kRequestId = 52029;

// A display server that can be asked between key events (as X11) and whose key events say nothing.
bool capsLocked = false;
std::optional<bool> fakeServer()
{
    return capsLocked;
}
std::optional<bool> noKeyState(const QKeyEvent&)
{
    return std::nullopt;
}
const tokenprompt::CapsLockWarning::StateSource kServerOnly{&noKeyState, &fakeServer};

// Key events that carry the XKB state and nothing to ask between them (as Wayland).
std::optional<bool> keyState(const QKeyEvent& event)
{
    return tokenprompt::lockBitOf(event);
}
std::optional<bool> noServer()
{
    return std::nullopt;
}
const tokenprompt::CapsLockWarning::StateSource kKeyEventsOnly{&keyState, &noServer};

constexpr quint32 kLockBit = 1u << 1;

// A key event as the platform delivers it: the native modifiers hold the state from before the key.
void sendKey(QWidget* to, QEvent::Type type, int key, bool lockedBefore)
{
    QKeyEvent event(type, key, Qt::NoModifier, 0, 0, lockedBefore ? kLockBit : 0u);
    QCoreApplication::sendEvent(to, &event);
}

std::unique_ptr<QDialog> makeDialog(const QString& kind)
{
    if (kind == "verify")
        return std::make_unique<VerifyPin>(kRequestId);
    auto dialog = std::make_unique<PinDialog>();
    const unsigned mode = kind == "set" ? PinDialog::kSetMode : PinDialog::kChangeMode;
    dialog->tabFuncSelect(kRequestId, mode, 2052);
    return dialog;
}

// Every visible widget that draws something of its own: no visible child widget on top of it.
QList<QWidget*> visibleLeaves(QWidget* window, const QWidget* except)
{
    QList<QWidget*> leaves;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget == except || !widget->isVisible())
            continue;
        bool hasVisibleChild = false;
        for (QWidget* child : widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            hasVisibleChild = hasVisibleChild || child->isVisible();
        if (!hasVisibleChild)
            leaves << widget;
    }
    return leaves;
}

QRect rectInWindow(const QWidget* widget, const QWidget* window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

QMap<QWidget*, QRect> geometries(const QList<QWidget*>& widgets, const QWidget* window)
{
    QMap<QWidget*, QRect> result;
    for (QWidget* widget : widgets)
        result.insert(widget, rectInWindow(widget, window));
    return result;
}

struct ShownDialog
{
    explicit ShownDialog(const QString& kind) : dialog(makeDialog(kind))
    {
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        warning = dialog->findChild<QLabel*>("label_capsLock");
        QVERIFY(warning);
    }
    QLineEdit* field(const QString& name) { return dialog->findChild<QLineEdit*>(name); }
    // Shown on screen, and said in every PIN field's description, where screen readers speak it.
    bool warningShown() const
    {
        const bool described =
            dialog->findChildren<QLineEdit*>().first()->accessibleDescription().contains(warning->text());
        if (described != warning->isVisible())
            qWarning("the warning is %s but %s", warning->isVisible() ? "shown" : "hidden",
                     described ? "described" : "not described");
        return warning->isVisible() && described;
    }

    std::unique_ptr<QDialog> dialog;
    QLabel* warning = nullptr;
};

} // namespace

class TestCapsLockWarning : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        capsLocked = false;
        tokenprompt::CapsLockWarning::setStateSource(kServerOnly);
    }

    void followsFocusAndLock_data();
    void followsFocusAndLock();
    void followsKeyEvents_data();
    void followsKeyEvents();
    void announcedWhenItAppears_data();
    void announcedWhenItAppears();
    void takesOnlyFreeSpace_data();
    void takesOnlyFreeSpace();
};

void TestCapsLockWarning::followsFocusAndLock_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("elsewhere");

    QTest::newRow("verify") << "verify"
                            << "lineEdit_pin"
                            << "pushButton_cancel";
    QTest::newRow("set: new PIN") << "set"
                                  << "lineEdit_newPin"
                                  << "CancelBtn";
    QTest::newRow("set: confirmation") << "set"
                                       << "lineEdit_confirmPin"
                                       << "CancelBtn";
    QTest::newRow("change: old PIN") << "change"
                                     << "lineEdit_oldPin"
                                     << "CancelBtn";
}

void TestCapsLockWarning::followsFocusAndLock()
{
    QFETCH(QString, kind);
    QFETCH(QString, field);
    QFETCH(QString, elsewhere);

    ShownDialog d(kind);
    QLineEdit* pinField = d.field(field);
    auto* other = d.dialog->findChild<QWidget*>(elsewhere);

    // Locked while the focus is elsewhere: nothing until a PIN field takes the focus.
    capsLocked = true;
    other->setFocus();
    QTest::keyClick(other, Qt::Key_A);
    QVERIFY(!d.warningShown());
    QVERIFY(!d.field(field)->accessibleDescription().contains(d.warning->text()));
    pinField->setFocus();
    QVERIFY(d.warningShown());

    // Caps Lock released: the next key event in the field hides it; locked again shows it.
    capsLocked = false;
    QTest::keyClick(pinField, Qt::Key_CapsLock);
    QVERIFY(!d.warningShown());
    capsLocked = true;
    QTest::keyClick(pinField, Qt::Key_CapsLock);
    QVERIFY(d.warningShown());

    // The field loses the focus: hidden although the lock stays on, and no longer described.
    other->setFocus();
    QVERIFY(!d.warningShown());
    QVERIFY(!pinField->accessibleDescription().contains(d.warning->text()));
}

void TestCapsLockWarning::announcedWhenItAppears_data()
{
    followsKeyEvents_data();
}

// Screen readers speak a notification that appears, whatever has the focus: the warning once each time
// it appears, nothing while it stays.
void TestCapsLockWarning::announcedWhenItAppears()
{
    QFETCH(QString, kind);
    QFETCH(QString, field);

    ShownDialog d(kind);
    QLineEdit* pinField = d.field(field);
    QStringList spoken;
    for (auto* announcer : d.dialog->findChildren<tokenprompt::Announcer*>())
        connect(announcer, &tokenprompt::Announcer::announced,
                [&spoken](const QString& text) { spoken << text; });
    const auto announced = [&spoken] { return spoken; };

    pinField->setFocus();
    capsLocked = true;
    QTest::keyClick(pinField, Qt::Key_CapsLock);
    QVERIFY(d.warningShown());
    for (Qt::Key key : {Qt::Key_A, Qt::Key_B, Qt::Key_Shift})
        QTest::keyClick(pinField, key);
    QCOMPARE(announced(), QStringList{d.warning->text()});

    capsLocked = false;
    QTest::keyClick(pinField, Qt::Key_CapsLock);
    QVERIFY(!d.warningShown());
    QCOMPARE(announced().size(), 1);
    capsLocked = true;
    QTest::keyClick(pinField, Qt::Key_CapsLock);
    QCOMPARE(announced(), QStringList({d.warning->text(), d.warning->text()}));
}

void TestCapsLockWarning::followsKeyEvents_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("field");
    QTest::newRow("verify") << "verify"
                            << "lineEdit_pin";
    QTest::newRow("change: old PIN") << "change"
                                     << "lineEdit_oldPin";
}

void TestCapsLockWarning::followsKeyEvents()
{
    QFETCH(QString, kind);
    QFETCH(QString, field);
    tokenprompt::CapsLockWarning::setStateSource(kKeyEventsOnly);
    ShownDialog d(kind);
    QLineEdit* pinField = d.field(field);
    pinField->setFocus();
    QVERIFY(!d.warningShown());

    // Locked before the window opened: the first key in the field tells.
    sendKey(pinField, QEvent::KeyPress, Qt::Key_A, true);
    QVERIFY(d.warningShown());
    sendKey(pinField, QEvent::KeyRelease, Qt::Key_A, true);
    QVERIFY(d.warningShown());

    // Caps Lock pressed while locked: gone on the press, and its release (which still carries the
    // lock, as it unlocks only then) does not bring it back.
    sendKey(pinField, QEvent::KeyPress, Qt::Key_CapsLock, true);
    QVERIFY(!d.warningShown());
    sendKey(pinField, QEvent::KeyRelease, Qt::Key_CapsLock, true);
    QVERIFY(!d.warningShown());

    // Caps Lock pressed while unlocked: shown on the press already.
    sendKey(pinField, QEvent::KeyPress, Qt::Key_CapsLock, false);
    QVERIFY(d.warningShown());
    sendKey(pinField, QEvent::KeyRelease, Qt::Key_CapsLock, true);
    QVERIFY(d.warningShown());

    // Unlocked elsewhere (another window, another keyboard): the next key tells.
    sendKey(pinField, QEvent::KeyPress, Qt::Key_B, false);
    QVERIFY(!d.warningShown());
}

void TestCapsLockWarning::takesOnlyFreeSpace_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("field");

    QTest::newRow("verify") << "verify"
                            << "lineEdit_pin";
    QTest::newRow("set") << "set"
                         << "lineEdit_newPin";
    QTest::newRow("change") << "change"
                            << "lineEdit_oldPin";
}

void TestCapsLockWarning::takesOnlyFreeSpace()
{
    QFETCH(QString, kind);
    QFETCH(QString, field);

    ShownDialog d(kind);
    const QList<QWidget*> others = visibleLeaves(d.dialog.get(), d.warning);
    const QMap<QWidget*, QRect> before = geometries(others, d.dialog.get());

    capsLocked = true;
    d.field(field)->setFocus();
    QTest::keyClick(d.field(field), Qt::Key_CapsLock);
    QVERIFY(d.warningShown());

    const QRect warning = rectInWindow(d.warning, d.dialog.get());
    QVERIFY(d.dialog->rect().contains(warning));
    // The whole text fits: nothing of it is cut off.
    QVERIFY(d.warning->fontMetrics().horizontalAdvance(d.warning->text()) <= warning.width());
    QVERIFY(d.warning->fontMetrics().height() <= warning.height());
    QCOMPARE(geometries(others, d.dialog.get()), before);
    for (QWidget* other : others)
        QVERIFY2(!rectInWindow(other, d.dialog.get()).intersects(warning), qPrintable(other->objectName()));
}

int main(int argc, char** argv)
{
    return pintest::runGuarded<TestCapsLockWarning>(argc, argv);
}

#include "test_capslockwarning.moc"

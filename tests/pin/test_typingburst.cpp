// The typing-burst rule on timelines of key presses, and the guard that applies it to PIN fields: which
// keys enter, on an injected clock.
#include "pin/typingburstguard.h"

#include "pin/keyboardclaim.h"
#include "pin/pinkeys.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include <cstdint>
#include <vector>

using tokenprompt::TypingBurst;
using Times = QList<qint64>;
using Entered = QList<bool>;
Q_DECLARE_METATYPE(Times)

namespace {

constexpr qint64 kR = TypingBurst::kReactionMs;
constexpr qint64 kP = TypingBurst::kPauseMs;

Entered run(qint64 shownAt, const Times& presses)
{
    TypingBurst burst;
    burst.shown(shownAt);
    Entered entered;
    for (qint64 at : presses)
        entered.append(!burst.setAside(at));
    return entered;
}

// A key as the windowing system delivers it, with its time stamp (0: none).
void send(QWidget* to, QEvent::Type type, int key, const QString& text, quint32 stamp,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
{
    QKeyEvent event(type, key, modifiers, text, autoRepeat);
    event.setTimestamp(stamp);
    QApplication::sendEvent(to, &event);
}

void click(QWidget* to, int key, const QString& text, quint32 stamp = 0)
{
    QKeyEvent shortcut(QEvent::ShortcutOverride, key, Qt::NoModifier, text);
    shortcut.setTimestamp(stamp);
    QApplication::sendEvent(to, &shortcut);
    send(to, QEvent::KeyPress, key, text, stamp);
    send(to, QEvent::KeyRelease, key, text, stamp);
}

void type(QWidget* to, const QString& text, quint32 stamp = 0)
{
    for (QChar c : text)
        click(to, c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : Qt::Key_0 + (c.unicode() - '0'),
              QString(c), stamp);
}

// A dialog with one PIN field and a guard on a clock the test moves, whose hint shows as the dialogs show
// it; counts what reaches the dialog.
struct Fixture : QWidget
{
    Fixture()
    {
        resize(300, 200);
        field->setFocus();
        guard = new tokenprompt::TypingBurstGuard(
            this, {field},
            [this](const QString& text) {
                told.append(text);
                keys->stand(text);
            },
            [this] { return now; });
    }
    void keyPressEvent(QKeyEvent* event) override { reachedDialog.append(event->key()); }
    bool hintShows() const { return !keys->hint()->isHidden() && !keys->hint()->text().isEmpty(); }

    std::int64_t now = 5'000'000;
    QLineEdit* field = new QLineEdit(this);
    tokenprompt::PinKeys* keys =
        new tokenprompt::PinKeys(this, {field}, [] { return QRect(0, 150, 300, 40); });
    tokenprompt::TypingBurstGuard* guard = nullptr;
    QStringList told;
    QList<int> reachedDialog;
};

// Types the text one key each at the given times after now (as it was when called), moving the clock.
void typeAt(Fixture& d, const QString& text, const Times& after)
{
    const std::int64_t start = d.now;
    for (int i = 0; i < text.size(); ++i) {
        d.now = start + after[i];
        type(d.field, text.mid(i, 1));
    }
}

Times spaced(qint64 first, qint64 gap, int count, int longAt = -1, qint64 longGap = 0)
{
    Times times{first};
    for (int i = 1; i < count; ++i)
        times.append(times.last() + (i == longAt ? longGap : gap));
    return times;
}

} // namespace

class TestTypingBurst : public QObject
{
    Q_OBJECT

private slots:
    void timelines_data();
    void timelines();
    void generatedTimelinesKeepTheRule();
    void burstKeysReachNeitherFieldNorDialog();
    void modifiersAndReleasesAreNoTyping();
    void autoRepeatOfAHeldKeyIsPartOfTheBurst();
    void timeStampsKeepTheSpacingOfKeysThatWaited();
    void saidOnceAndOnlyWhenKeysAreSetAside();
    void anEntryTypedAfterKeysSetAsideIsNeverSent_data();
    void anEntryTypedAfterKeysSetAsideIsNeverSent();
    void aKeyHeldSinceTheBurstGoesOnWithItPastTheRepeatDelay();
    void mappedAgainTheReactionTimeStartsAfresh();
    void mappedLateTheReactionTimeStartsAtTheMap();
    void claimSaysEveryMap();
};

void TestTypingBurst::timelines_data()
{
    QTest::addColumn<qint64>("shownAt");
    QTest::addColumn<Times>("presses");
    QTest::addColumn<Entered>("entered");
    const qint64 s = 10'000;
    QTest::newRow("no burst: first key after the reaction time")
        << s << Times{s + kR, s + kR + 50, s + kR + 90} << Entered{true, true, true};
    QTest::newRow("a key right after showing starts a burst; the pause ends it")
        << s << Times{s + 20, s + 80, s + 140, s + 140 + kP, s + 140 + kP + 30}
        << Entered{false, false, false, true, true};
    QTest::newRow("a key before the dialog shows") << s << Times{s - 5, s - 5 + kP} << Entered{false, true};
    QTest::newRow("just under the reaction time") << s << Times{s + kR - 1} << Entered{false};
    QTest::newRow("a gap just under the pause keeps the burst going")
        << s << Times{s + 10, s + 10 + kP - 1, s + 10 + 2 * (kP - 1), s + 10 + 3 * kP}
        << Entered{false, false, false, true};
    QTest::newRow("a burst that goes on long after showing")
        << s << Times{s + 100, s + 300, s + 500, s + 700, s + 900, s + 1100}
        << Entered{false, false, false, false, false, false};
    QTest::newRow("once the pause has come, later quick keys enter")
        << s << Times{s + 50, s + 50 + kP, s + 50 + kP + 5, s + 50 + kP + 10}
        << Entered{false, true, true, true};
    QTest::newRow("no second burst after a key entered")
        << s << Times{s + 2000, s + 2001, s + 2002} << Entered{true, true, true};
    QTest::newRow("keys out of order within the burst")
        << s << Times{s + 100, s + 90, s + 100 + kP - 1, s + 100 + 2 * kP}
        << Entered{false, false, false, true};
}

void TestTypingBurst::timelines()
{
    QFETCH(qint64, shownAt);
    QFETCH(Times, presses);
    QFETCH(Entered, entered);
    QCOMPARE(run(shownAt, presses), entered);
}

void TestTypingBurst::generatedTimelinesKeepTheRule()
{
    // The keys set aside are a first run of keys, each less than the pause after the one before, that began
    // within the reaction time; every key after it enters.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 2000; ++round) {
        const qint64 shownAt = random.bounded(1, 1'000'000);
        Times presses;
        qint64 at = shownAt + random.bounded(-100, 2 * static_cast<int>(kR));
        for (int i = random.bounded(1, 30); i > 0; --i) {
            presses.append(at);
            at += random.bounded(0, random.bounded(2) ? static_cast<int>(kP) : 3 * static_cast<int>(kP));
        }
        const Entered entered = run(shownAt, presses);
        const auto firstIn =
            static_cast<int>(std::find(entered.begin(), entered.end(), true) - entered.begin());
        QVERIFY2(std::all_of(entered.begin() + firstIn, entered.end(), [](bool in) { return in; }),
                 "a key was set aside after one entered");
        if (firstIn > 0) {
            QVERIFY(presses[0] - shownAt < kR);
            for (int i = 1; i < firstIn; ++i)
                QVERIFY(presses[i] - presses[i - 1] < kP);
            if (firstIn < presses.size())
                QVERIFY(presses[firstIn] - presses[firstIn - 1] >= kP);
        } else {
            QVERIFY(presses[0] - shownAt >= kR);
        }
    }
}

void TestTypingBurst::burstKeysReachNeitherFieldNorDialog()
{
    Fixture d;
    d.show();
    d.now += 30;
    type(d.field, "abcdefghij");
    for (int key : {Qt::Key_Return, Qt::Key_Tab, Qt::Key_Escape, Qt::Key_Backspace}) {
        d.now += 40;
        click(d.field, key, QString());
    }
    d.now += 40;
    type(d.field, "SECRET12");
    QCOMPARE(d.field->text(), QString());
    QCOMPARE(d.reachedDialog, QList<int>());
    QVERIFY(d.field->hasFocus() || !QApplication::focusWidget()); // Tab moved nothing

    d.now += kP;
    type(d.field, "Pin123");
    click(d.field, Qt::Key_Return, QString());
    QCOMPARE(d.field->text(), QString("Pin123"));
    QCOMPARE(d.reachedDialog, QList<int>{Qt::Key_Return});
}

void TestTypingBurst::modifiersAndReleasesAreNoTyping()
{
    Fixture d;
    d.show();
    d.now += 10;
    type(d.field, "x");
    // Shift held on after the burst: its auto-repeated presses and its release do not keep the burst going.
    for (int i = 0; i < 20; ++i) {
        d.now += 30;
        send(d.field, QEvent::KeyPress, Qt::Key_Shift, QString(), 0, Qt::ShiftModifier, i > 0);
    }
    send(d.field, QEvent::KeyRelease, Qt::Key_Shift, QString(), 0);
    type(d.field, "P");
    QCOMPARE(d.field->text(), QString("P"));
}

void TestTypingBurst::autoRepeatOfAHeldKeyIsPartOfTheBurst()
{
    Fixture d;
    d.show();
    for (int i = 0; i < 15; ++i) {
        d.now += 33;
        send(d.field, QEvent::KeyPress, Qt::Key_Z, "z", 0, Qt::NoModifier, i > 0);
    }
    send(d.field, QEvent::KeyRelease, Qt::Key_Z, "z", 0);
    QCOMPARE(d.field->text(), QString());
    d.now += kP;
    type(d.field, "z");
    QCOMPARE(d.field->text(), QString("z"));
}

void TestTypingBurst::timeStampsKeepTheSpacingOfKeysThatWaited()
{
    // The program was busy: keys pressed a pause apart arrive together. Their stamps say when they were
    // pressed, on the same clock (milliseconds that wrap at 2^32).
    Fixture d;
    d.show();
    const auto stampOf = [](std::int64_t at) { return static_cast<quint32>(at); };
    const std::int64_t burst = d.now + 20;
    d.now = burst + kP + 400;
    type(d.field, "ab", stampOf(burst));
    type(d.field, "Pin", stampOf(burst + kP + 10));
    QCOMPARE(d.field->text(), QString("Pin"));

    // A stamp on another clock is no time: arrival counts.
    Fixture e;
    e.show();
    e.now += 20;
    type(e.field, "ab", 77);
    e.now += kP;
    type(e.field, "Pin", 78);
    QCOMPARE(e.field->text(), QString("Pin"));
}

void TestTypingBurst::saidOnceAndOnlyWhenKeysAreSetAside()
{
    Fixture quiet;
    quiet.show();
    quiet.now += kR;
    type(quiet.field, "Pin123");
    QCOMPARE(quiet.told, QStringList());
    QCOMPARE(quiet.field->text(), QString("Pin123"));

    Fixture d;
    d.show();
    d.now += 10;
    type(d.field, "chat text");
    QCOMPARE(d.told.size(), 1);
    QVERIFY(!d.told.first().isEmpty());
    // The hint says what happened, and never what was typed.
    QVERIFY(!d.told.first().contains("chat"));
}

void TestTypingBurst::anEntryTypedAfterKeysSetAsideIsNeverSent_data()
{
    // The user typed the PIN itself quickly right as the window appeared: its first keys were set aside,
    // and the rest, after what counts as a pause, went in. Times after showing.
    QTest::addColumn<Times>("after");
    const QString pin = "Vr1fy.Pin";
    QTest::newRow("first key at 200 ms, 300 ms apart") << spaced(200, 300, static_cast<int>(pin.size()));
    QTest::newRow("first key at 100 ms, exactly the pause apart")
        << spaced(100, kP, static_cast<int>(pin.size()));
    QTest::newRow("first key at 200 ms, 150 ms apart, one 260 ms pause")
        << spaced(200, 150, static_cast<int>(pin.size()), 7, 260);
}

void TestTypingBurst::anEntryTypedAfterKeysSetAsideIsNeverSent()
{
    QFETCH(Times, after);
    const QString pin = "Vr1fy.Pin";
    Fixture d;
    d.show();
    typeAt(d, pin, after);
    QVERIFY(!d.field->text().isEmpty() && d.field->text() != pin); // part of the PIN went in
    // The hint stays while the rest goes in: the user sees why there are fewer dots.
    QVERIFY(d.hintShows());

    // OK refuses the entry: the field is emptied, the hint goes, and the PIN is asked for again.
    QVERIFY(d.guard->refuseEntry());
    QCOMPARE(d.field->text(), QString());
    QVERIFY(!d.hintShows());
    QCOMPARE(d.told.last(), QString());

    // Typed again, however quickly, it goes in whole and is no longer refused.
    typeAt(d, pin, spaced(400, 100, static_cast<int>(pin.size())));
    QCOMPARE(d.field->text(), pin);
    QVERIFY(!d.hintShows());
    QVERIFY(!d.guard->refuseEntry());
    QCOMPARE(d.field->text(), pin);

    // Where nothing was set aside, nothing is refused.
    Fixture quiet;
    quiet.show();
    typeAt(quiet, pin, spaced(kR, 100, static_cast<int>(pin.size())));
    QVERIFY(!quiet.guard->refuseEntry());
    QCOMPARE(quiet.field->text(), pin);
}

void TestTypingBurst::aKeyHeldSinceTheBurstGoesOnWithItPastTheRepeatDelay()
{
    // As the X server repeats a held key: the first repeat 660 ms after the press, then 25 a second. The
    // wait for the first one is no pause.
    for (const bool repeatsAsPairs : {false, true}) {
        Fixture d;
        d.show();
        d.now += 100;
        send(d.field, QEvent::KeyPress, Qt::Key_A, "a", 0);
        d.now += 660;
        for (int i = 0; i < 15; ++i, d.now += 40) {
            if (repeatsAsPairs)
                send(d.field, QEvent::KeyRelease, Qt::Key_A, "a", 0, Qt::NoModifier, true);
            send(d.field, QEvent::KeyPress, Qt::Key_A, "a", 0, Qt::NoModifier, true);
        }
        send(d.field, QEvent::KeyRelease, Qt::Key_A, "a", 0);
        QCOMPARE(d.field->text(), QString());
        // Let go of: the next press after a pause is a key of its own.
        d.now += kP;
        type(d.field, "a");
        QCOMPARE(d.field->text(), QString("a"));
    }

    // Released and pressed again after a pause: that is no repeat.
    Fixture e;
    e.show();
    e.now += 100;
    type(e.field, "a");
    e.now += 700;
    type(e.field, "a");
    QCOMPARE(e.field->text(), QString("a"));
}

void TestTypingBurst::mappedAgainTheReactionTimeStartsAfresh()
{
    Fixture d;
    d.show();
    d.now += 2000;
    type(d.field, "P");
    // Unmapped (another desktop), the user types in a chat there; mapped again mid-word.
    d.now += 5000;
    d.guard->mapped();
    typeAt(d, "re you", spaced(40, 120, 6));
    QCOMPARE(d.field->text(), QString("P"));
    d.now += kP;
    type(d.field, "in");
    QCOMPARE(d.field->text(), QString("Pin"));
    QVERIFY(d.guard->refuseEntry());

    // Mapped again and typed into only after a while: every key goes in.
    Fixture e;
    e.show();
    e.now += 2000;
    e.guard->mapped();
    e.now += kR;
    type(e.field, "Pin");
    QCOMPARE(e.field->text(), QString("Pin"));
}

// A busy window manager maps the window well after the dialog was shown: the reaction time counts from
// the map, when the user can first see it, so the rest of a chat's burst is still set aside (measured
// before: the window manager held 150 to 1000 ms, "abc" at the map + 30, 120 and 200 ms sent
// "abcVr1fy.Pin").
void TestTypingBurst::mappedLateTheReactionTimeStartsAtTheMap()
{
    Fixture d;
    d.show();
    d.now += 400;
    d.guard->mapped();
    d.now += 30;
    typeAt(d, "abc", spaced(90, 80, 3));
    QCOMPARE(d.field->text(), QString());
    d.now += 500;
    type(d.field, "Vr1fy.Pin");
    QCOMPARE(d.field->text(), QString("Vr1fy.Pin"));
    QVERIFY(d.guard->refuseEntry());
}

// What the guard counts from: the keyboard claim says when the window is mapped, the first time included
// (before, only a map after an unmap was said, and the reaction time ran from the dialog's Show).
void TestTypingBurst::claimSaysEveryMap()
{
    QDialog dialog;
    tokenprompt::KeyboardClaim claim(&dialog, [](const QString&) {});
    QSignalSpy mapped(&claim, &tokenprompt::KeyboardClaim::mapped);
    dialog.show();
    QTRY_COMPARE(mapped.count(), 1);
    dialog.hide();
    dialog.show();
    QTRY_COMPARE(mapped.count(), 2);
}

QTEST_MAIN(TestTypingBurst)
#include "test_typingburst.moc"

// Sets aside the rest of a burst of typing that was going on before a PIN dialog could be seen: text the
// user typed for another window (a chat, say) must not become part of the PIN when the dialog takes the
// keyboard in the middle of it.
#pragma once

#include <QList>
#include <QObject>

#include <cstdint>
#include <functional>

class QKeyEvent;
class QLineEdit;
class QWidget;

namespace tokenprompt {

class KeyboardClaim;

// The timing rule, on one clock in milliseconds. A key press that comes less than kReactionMs after the
// dialog was shown cannot be an answer to it: nobody sees a window and starts typing that fast. It starts a
// burst, which goes on while key presses follow each other less than kPauseMs apart; every key of it is set
// aside. The first pause ends it for good: a person who sees a PIN dialog stops typing before typing the
// PIN. Keys that come later, or when no burst was going on, go in as typed. A key held down since the burst
// (its auto-repeat) goes on with it however long the first repeat waits: that wait is no pause.
class TypingBurst
{
public:
    // A visual reaction takes about 200 ms at the quickest (to a signal one waits for); a window that
    // appears unannounced takes longer to notice.
    static constexpr std::int64_t kReactionMs = 250;
    // Touch typists press keys 100 to 200 ms apart within a word and rarely pause less than this
    // between typing for one window and reading another.
    static constexpr std::int64_t kPauseMs = 250;

    // The dialog is shown, now; only the first call counts.
    void shown(std::int64_t at);
    // The window is mapped, first or again after an unmap (another desktop, minimised): the reaction
    // time starts afresh, since only now can the user see it (a busy window manager may map it well
    // after it was shown), and the user may be typing elsewhere by now.
    void shownAgain(std::int64_t at);
    // A key press (or auto-repeat) of a key that types or edits, at the given time; true when it is set
    // aside. held: the key has been held down since it was set aside (an auto-repeat of it). Modifier keys
    // are no typing and never come here.
    bool setAside(std::int64_t at, bool held = false);
    bool running() const { return m_state == State::Burst; }

private:
    enum class State
    {
        Waiting, // no key yet
        Burst,
        Open, // the burst is over, or there was none
    };
    State m_state = State::Waiting;
    bool m_shown = false;
    std::int64_t m_shownAt = 0;
    std::int64_t m_lastPress = 0;
};

// Applies the rule to a dialog's PIN fields: a key set aside reaches neither the field, nor its shortcuts,
// nor the dialog (a Return, Tab or Escape of the burst was meant for the other window as much as its
// letters). The first one set aside is shown and spoken through tell, and stays said until the entry is
// refused (refuseEntry). Key releases and modifier keys pass.
class TypingBurstGuard : public QObject
{
    Q_OBJECT

public:
    // Shows and speaks a text that stays until the same is called with an empty one; later keys do not
    // take it away.
    using Tell = std::function<void(const QString&)>;
    // Milliseconds on the monotonic clock (CLOCK_MONOTONIC), which X.org and the usual compositors
    // stamp key events with.
    using Clock = std::function<std::int64_t()>;

    // Installed after the fields' other filters, so that it sees their keys first.
    TypingBurstGuard(QWidget* dialog, const QList<QLineEdit*>& fields, Tell tell, Clock clock);

    // The guard the PIN dialogs install: where keys come from a keyboard that other windows share (X11,
    // Wayland), on the monotonic clock; elsewhere (offscreen) it does nothing and gives none. The claim
    // says when the window is mapped again.
    static TypingBurstGuard* install(QWidget* dialog, const QList<QLineEdit*>& fields, Tell tell,
                                     const KeyboardClaim* claim);

    const TypingBurst& burst() const { return m_burst; }

    // Called on OK. Timing cannot tell the last keys meant for the other window from the first ones of a
    // quick PIN, so an entry typed after keys were set aside may lack its start: it is never sent. When
    // keys were set aside, the fields are emptied, the hint goes, and true says that the dialog is to ask
    // for the PIN again (the entry typed then goes in: no second burst is looked for).
    bool refuseEntry();
    // The window is mapped: first, or again after an unmap.
    void mapped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // When the key was pressed: its own time stamp where that is on the clock (it lies a little before
    // its arrival), so that keys that wait in the queue keep their spacing; else its arrival.
    std::int64_t pressedAt(const QKeyEvent& key) const;

    QWidget* m_dialog;
    QList<QLineEdit*> m_fields;
    Tell m_tell;
    Clock m_clock;
    TypingBurst m_burst;
    bool m_told = false;
    // The keys set aside that are still held down (by scan code, or by key where there is none).
    QList<std::uint64_t> m_held;
};

// Whether a key press is a modifier alone (Shift, Control, Alt, AltGr, Super, the locks): holding one is no
// typing.
bool isModifierKey(const QKeyEvent& key);

} // namespace tokenprompt

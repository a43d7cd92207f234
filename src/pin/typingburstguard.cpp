// Sets aside the rest of a burst of typing that was going on before a PIN dialog could be seen.
#include "pin/typingburstguard.h"

#include "pin/keyboardclaim.h"
#include "pin/pinfield.h"

#include "multilang/qtcatalogue.h"
#include "platform/capslock.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include <algorithm>
#include <chrono>

namespace tokenprompt {

namespace {

// A key's time stamp is taken as a time on the clock when it lies at most this far before the key's
// arrival (the stamps are milliseconds that wrap at 2^32).
constexpr std::uint32_t kStampWithinMs = 10000;

std::int64_t monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void TypingBurst::shown(std::int64_t at)
{
    if (m_shown)
        return;
    m_shown = true;
    m_shownAt = at;
}

void TypingBurst::shownAgain(std::int64_t at)
{
    m_shown = true;
    m_shownAt = at;
    m_state = State::Waiting;
}

bool TypingBurst::setAside(std::int64_t at, bool held)
{
    switch (m_state) {
    case State::Waiting:
        // A key before the dialog was even shown belongs to whatever was typed before it.
        if (m_shown && at - m_shownAt >= kReactionMs) {
            m_state = State::Open;
            return false;
        }
        m_state = State::Burst;
        m_lastPress = at;
        return true;
    case State::Burst:
        if (!held && at - m_lastPress >= kPauseMs) {
            m_state = State::Open;
            return false;
        }
        if (at > m_lastPress)
            m_lastPress = at;
        return true;
    case State::Open:
        return false;
    }
    return false;
}

bool isModifierKey(const QKeyEvent& key)
{
    switch (key.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

TypingBurstGuard::TypingBurstGuard(QWidget* dialog, const QList<QLineEdit*>& fields, Tell tell, Clock clock)
    : QObject(dialog), m_dialog(dialog), m_tell(std::move(tell)), m_clock(std::move(clock))
{
    dialog->installEventFilter(this);
    m_fields = fields;
    for (QLineEdit* field : fields)
        field->installEventFilter(this);
}

TypingBurstGuard* TypingBurstGuard::install(QWidget* dialog, const QList<QLineEdit*>& fields, Tell tell,
                                            const KeyboardClaim* claim)
{
    // The keyboard of the offscreen platform is the program's own: nothing types into another window.
    if (!keyEventsCarryXkbState())
        return nullptr;
    auto* guard = new TypingBurstGuard(dialog, fields, std::move(tell), monotonicMs);
    connect(claim, &KeyboardClaim::mapped, guard, &TypingBurstGuard::mapped);
    return guard;
}

bool TypingBurstGuard::refuseEntry()
{
    if (!m_told)
        return false;
    for (QLineEdit* field : m_fields)
        clearPinField(field);
    m_told = false;
    m_tell(QString());
    return true;
}

void TypingBurstGuard::mapped()
{
    m_burst.shownAgain(m_clock());
}

std::int64_t TypingBurstGuard::pressedAt(const QKeyEvent& key) const
{
    const std::int64_t arrival = m_clock();
    const auto stamp = static_cast<std::uint32_t>(key.timestamp());
    if (stamp == 0)
        return arrival;
    const std::uint32_t before = static_cast<std::uint32_t>(arrival) - stamp;
    return before <= kStampWithinMs ? arrival - static_cast<std::int64_t>(before) : arrival;
}

bool TypingBurstGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_dialog) {
        if (event->type() == QEvent::Show)
            m_burst.shown(m_clock());
        return false;
    }
    if (std::none_of(m_fields.begin(), m_fields.end(),
                     [watched](QLineEdit* field) { return field == watched; }))
        return false;
    const auto heldKey = [](const QKeyEvent& key) {
        return key.nativeScanCode() != 0 ? std::uint64_t{key.nativeScanCode()}
                                         : (std::uint64_t{1} << 40) | static_cast<std::uint32_t>(key.key());
    };
    if (event->type() == QEvent::KeyRelease) {
        // A release that auto-repeat makes up (where repeats come as release and press) lets go of nothing.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!key->isAutoRepeat())
            m_held.removeAll(heldKey(*key));
        return false;
    }
    // The shortcut check comes first for every key press, then the press itself: both are decided alike.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (isModifierKey(*key))
        return false;
    const std::uint64_t code = heldKey(*key);
    if (!m_burst.setAside(pressedAt(*key), m_held.contains(code)))
        return false;
    if (!m_held.contains(code))
        m_held.append(code);
    if (!m_told) {
        m_told = true;
        m_tell(catalogueText(30113, "窗口出现前正在输入的按键未输入，请稍停后再输入密码"));
    }
    // Taken as a shortcut override, so that no shortcut fires; then dropped.
    key->accept();
    return true;
}

} // namespace tokenprompt

// Sets aside the rest of a burst of typing that was going on before a PIN dialog could be seen.
#include "pin/typingburstguard.h"

#include "multilang/qtcatalogue.h"
#include "platform/capslock.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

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

bool TypingBurst::setAside(std::int64_t at)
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
        if (at - m_lastPress >= kPauseMs) {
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
    for (QLineEdit* field : fields) {
        m_fields.append(field);
        field->installEventFilter(this);
    }
}

void TypingBurstGuard::install(QWidget* dialog, const QList<QLineEdit*>& fields, Tell tell)
{
    // The keyboard of the offscreen platform is the program's own: nothing types into another window.
    if (keyEventsCarryXkbState())
        new TypingBurstGuard(dialog, fields, std::move(tell), monotonicMs);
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
    if (!m_fields.contains(watched))
        return false;
    // The shortcut check comes first for every key press, then the press itself: both are decided alike.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (isModifierKey(*key) || !m_burst.setAside(pressedAt(*key)))
        return false;
    if (!m_told) {
        m_told = true;
        m_tell(catalogueText(30113, "窗口出现前正在输入的按键未输入，请稍停后再输入密码"));
    }
    // Taken as a shortcut override, so that no shortcut fires; then dropped.
    key->accept();
    return true;
}

} // namespace tokenprompt

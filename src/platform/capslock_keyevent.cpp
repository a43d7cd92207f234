// Caps Lock from the modifier state that key events carry.
#include "platform/capslock.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace tokenprompt {

namespace {

// Lock is the second of XKB's eight real modifiers, in the X core state and in Wayland's modifier mask
// alike (the compositor's keymap names its modifiers in that order).
constexpr quint32 kXkbLockMask = 1u << 1;

} // namespace

bool lockBitOf(const QKeyEvent& event)
{
    return (event.nativeModifiers() & kXkbLockMask) != 0;
}

bool keyEventsCarryXkbState()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

} // namespace tokenprompt

// Caps Lock from the X server's keyboard extension.
#include "platform/capslock.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <memory>

namespace tokenprompt {

namespace {

struct DisplayCloser
{
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// The lock state belongs to the server's core keyboard, so a connection of our own to the display that
// Qt uses ($DISPLAY; the program takes no -display option) reads the same state as Qt's connection.
// Opened once and kept. Key events carry the state themselves; this read is for the moment a PIN
// field takes the focus, when no key has been pressed yet (Caps Lock already on as the window opens).
Display* lockStateDisplay()
{
    static const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    return display.get();
}

} // namespace

std::optional<bool> capsLockOn()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    Display* display = lockStateDisplay();
    if (!display)
        return std::nullopt;
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return std::nullopt;
    return (state.locked_mods & LockMask) != 0;
}

} // namespace tokenprompt

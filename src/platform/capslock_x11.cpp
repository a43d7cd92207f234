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
// Opened once and kept: the state is read on every key press in a PIN field.
Display* lockStateDisplay()
{
    static const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    return display.get();
}

} // namespace

bool capsLockOn()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    Display* display = lockStateDisplay();
    if (!display)
        return false;
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return false;
    return (state.locked_mods & LockMask) != 0;
}

} // namespace tokenprompt

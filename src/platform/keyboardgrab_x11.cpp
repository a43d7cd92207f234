// Holding the keyboard on X11: the grab of the toolkit's own connection, which is the one that receives
// the window's key events.
#include "platform/keyboardgrab.h"

#include <QGuiApplication>
#include <QWindow>

namespace tokenprompt {

namespace {

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

KeyboardHold holdKeyboard(QWindow* window)
{
    if (!onX11() || !window)
        return KeyboardHold::NotPossible;
    return window->setKeyboardGrabEnabled(true) ? KeyboardHold::Held : KeyboardHold::Refused;
}

void releaseKeyboard(QWindow* window)
{
    if (onX11() && window)
        window->setKeyboardGrabEnabled(false);
}

} // namespace tokenprompt

// Holding the keyboard on X11: the grab of the toolkit's own connection, which is the one that receives
// the window's key events.
#include "platform/keyboardgrab.h"

#include <QGuiApplication>
#include <QWindow>

namespace tokenprompt {

bool keyboardCanBeHeld()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

KeyboardHold holdKeyboard(QWindow* window)
{
    if (!keyboardCanBeHeld() || !window)
        return KeyboardHold::NotPossible;
    return window->setKeyboardGrabEnabled(true) ? KeyboardHold::Held : KeyboardHold::Refused;
}

void releaseKeyboard(QWindow* window)
{
    if (keyboardCanBeHeld() && window)
        window->setKeyboardGrabEnabled(false);
}

} // namespace tokenprompt

// Holding the whole keyboard for one window, where the windowing system lets a client hold it.
#pragma once

class QWindow;

namespace tokenprompt {

enum class KeyboardHold
{
    Held,        // every key goes to the window until it is released
    Refused,     // the windowing system said no: another client holds it, or the window is not viewable
    NotPossible, // no client may hold it here (Wayland); the compositor gives the keys to the window it
                 // chooses
};

// On X11 an active keyboard grab on the window's connection, so that its key events come to it; a
// screen reader's own keys still reach it through the input extension's raw events.
KeyboardHold holdKeyboard(QWindow* window);
// Whether a client may hold the keyboard, and raise its own window, here (X11).
bool keyboardCanBeHeld();
void releaseKeyboard(QWindow* window);

} // namespace tokenprompt

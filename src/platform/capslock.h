// Whether Caps Lock is on, for warning the user who types a PIN.
#pragma once

#include <optional>

class QKeyEvent;

namespace tokenprompt {

// The XKB Lock bit of a key event's native modifiers: the keyboard's own modifier state, which Qt fills
// in from the X server (xcb) and from the Wayland compositor. It is the state from before the key, so
// for the Caps Lock key itself it is the state that the key is about to change.
bool lockBitOf(const QKeyEvent& event);

// Whether this platform's key events carry the XKB modifier state (X11 and Wayland); elsewhere
// (offscreen, framebuffer platforms) their native modifiers mean something else or nothing.
bool keyEventsCarryXkbState();

// The lock state read from the windowing system between key events: X11 only, from the X keyboard
// extension. Empty wherever it cannot be read (Wayland, where only key events tell, offscreen).
std::optional<bool> capsLockOn();

} // namespace tokenprompt

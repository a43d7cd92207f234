// Whether Caps Lock is on, for warning the user who types a PIN.
#pragma once

namespace tokenprompt {

// True while the keyboard's Caps Lock is locked. False wherever the state cannot be read (no X11
// display, another windowing system, the offscreen platform): then no warning is shown.
bool capsLockOn();

} // namespace tokenprompt

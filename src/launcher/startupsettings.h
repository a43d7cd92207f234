// Process-wide settings that must be in place before the QApplication exists.
#pragma once

namespace tokenprompt {

// Each setting holds unless the environment already makes that choice (even an empty choice counts):
// - Qt's xcb GL integration is off: no window here draws with OpenGL, and loading the GL libraries is
//   most of Qt's start-up;
// - the input method is Qt's compose-key handling. The only text fields are PIN fields, which take
//   direct key presses only, and the file chooser's name field. On Wayland Qt would otherwise use the
//   compositor's text-input protocol, which crashes Qt 6 painting a focused empty field on a compositor
//   without a seat, and which Qt 6 tells the typed text of a PIN field.
void applyStartupSettings();

} // namespace tokenprompt

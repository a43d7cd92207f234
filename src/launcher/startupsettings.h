// Process-wide settings that must be in place before the QApplication exists.
#pragma once

namespace tokenprompt {

// Turns off Qt's xcb GL integration unless the environment already chooses one (even an empty choice
// counts): no window here draws with OpenGL, and loading the GL libraries is most of Qt's start-up.
void applyStartupSettings();

} // namespace tokenprompt

// The few start-up settings where Qt 5 and Qt 6 differ, each behind one function.
#pragma once

namespace tokenprompt {

// Lets fixed-size windows grow with the screen's scale factor, as Qt 6 always does. Must run before the
// application object is created.
void enableHighDpiScaling();

// Makes text in the locale's 8-bit encoding UTF-8, which Qt 6 always assumes. Needs the application
// object.
void useUtf8ForLocale();

} // namespace tokenprompt

// What the launcher shows for each mode code, and how it reads its numeric arguments.
#pragma once

#include <qnamespace.h>

#include <optional>

namespace tokenprompt {

enum class Window
{
    SetPin,            // 10
    ChangePin,         // 14
    VerifyPin,         // 9
    PressOkPrompt,     // 11
    Transaction,       // 13
    KeyGenerationWait, // 2057
    FileChooser,       // 2058
    Notice,            // every other code
};

Window windowForMode(int mode);

// The flags the launcher gives the window before showing it: none of them has a maximise or minimise
// button, and all stay above the caller's windows. None for the file chooser, Qt's own dialog.
std::optional<Qt::WindowFlags> windowFlagsFor(Window window);

// The notice a notice mode shows; none for codes missing from the notice table, whose box is shown as
// its constructor leaves it.
std::optional<unsigned int> noticeForMode(int mode);

// A numeric argument as strtol reads it in base 10 (leading blanks and a sign allowed, reading stops at
// the first non-digit, no digits give 0), taken as a signed 32-bit int from its low 32 bits.
int readIntArgument(const char* text);

} // namespace tokenprompt

// What the launcher shows for each mode code, and how it reads its numeric arguments.
#include "launcher/modetable.h"

#include <cstdint>
#include <cstdlib>

namespace tokenprompt {

// Codes without a case of their own, negative ones included, fall to the notice box, so a new
// window needs its case here as well as one in runMode's switch.
Window windowForMode(int mode)
{
    switch (mode) {
    case 10:
        return Window::SetPin;
    case 14:
        return Window::ChangePin;
    case 9:
        return Window::VerifyPin;
    case 11:
        return Window::PressOkPrompt;
    case 13:
        return Window::Transaction;
    case 2057:
        return Window::KeyGenerationWait;
    case 2058:
        return Window::FileChooser;
    default:
        return Window::Notice;
    }
}

// The launcher's place() dereferences the result unchecked, so a window placed through it must
// have flags here; the file chooser goes through runFileChooser instead.
std::optional<Qt::WindowFlags> windowFlagsFor(Window window)
{
    const Qt::WindowFlags bare = Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint;
    switch (window) {
    case Window::VerifyPin:
    case Window::Transaction:
        return bare | Qt::WindowTitleHint;
    case Window::SetPin:
    case Window::ChangePin:
    case Window::PressOkPrompt:
    case Window::KeyGenerationWait:
        return bare;
    case Window::Notice:
        return bare | Qt::WindowCloseButtonHint;
    case Window::FileChooser:
        break;
    }
    return std::nullopt;
}

std::optional<unsigned int> noticeForMode(int mode)
{
    // Counts down as the mode goes up: mode 1 gives 2013, mode 5 gives 2009.
    if (mode >= 1 && mode <= 5)
        return 2014 - mode; // the number of tries left is shown as the mode code
    switch (mode) {
    case 0:
        return 2007;
    case 6:
        return 6000;
    case 7:
        return 2015;
    case 8:
        return 2016;
    case 12:
        return 6001;
    case 8001:
        return 8001;
    case 8002:
        return 8002;
    default:
        return std::nullopt;
    }
}

int readIntArgument(const char* text)
{
    // With a 64-bit long, "4294967297" keeps its low 32 bits and becomes 1, while digits beyond
    // long's range saturate at LONG_MAX and become -1.
    const long value = std::strtol(text, nullptr, 10);
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<unsigned long>(value)));
}

} // namespace tokenprompt

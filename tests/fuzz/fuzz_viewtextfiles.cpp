// The prompt-file and warning-file readers on arbitrary file contents: no crash, no slow input, and
// the prompt reader never hands on a text with a NUL byte.
#include "fuzzsupport.h"

#include "views/viewtextfiles.h"

using tokenprompt::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = tokenprompt::fuzz::scratchPath("prompt.txt");

    tokenprompt::fuzz::writeScratchFile(path, data, size);
    if (const std::optional<std::string> warning = tokenprompt::readWarningText(path.c_str()))
        check(warning->find('\0') == std::string::npos, "a warning text is cut at its first NUL byte");

    if (const std::optional<std::string> prompt = tokenprompt::takePromptText(path.c_str()))
        check(prompt->find('\0') == std::string::npos, "a prompt text holds no NUL byte");
    return 0;
}

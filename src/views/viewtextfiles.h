// The small text files that the middleware leaves for the status views.
#pragma once

#include <optional>
#include <string>

namespace tokenprompt {

// The text of the installed warning file at path, read whole and cut at its first NUL byte, or
// nothing when the file does not open.
std::optional<std::string> readWarningText(const char* path);

// Consumes the prompt file at path. Only a regular file owned by this user or root, opened
// without following a link, for reading and writing, is taken; anything else is left untouched
// and gives nothing. An empty file is left as it is and gives nothing. Otherwise the file is read
// and emptied (truncated, not removed); its text is returned unless it holds a NUL byte or could
// not be read in full.
std::optional<std::string> takePromptText(const char* path);

} // namespace tokenprompt

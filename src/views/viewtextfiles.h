// The small text files that the middleware leaves for the status views.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tokenprompt {

// The warning text fills a box of three lines; more than this is never read.
inline constexpr std::size_t kWarningTextLimit = std::size_t{64} * 1024;
// A prompt is one line under the token's picture; a longer file is not a prompt.
inline constexpr std::size_t kPromptTextLimit = std::size_t{4} * 1024;

// The text of the installed warning file at path: its first kWarningTextLimit bytes, cut at the
// first NUL byte; nothing when the file does not open or is not an installed file (openInstalledFile:
// a link, another account's file, or one that its group or others may write).
std::optional<std::string> readWarningText(const char* path);

// Consumes the prompt file at path. Only a regular file of a trusted owner with a single hard
// link, opened without following a link, for reading and writing, is taken; anything else is left
// untouched and gives nothing. An empty file is left as it is and gives nothing. Otherwise the file
// is emptied (truncated, not removed); its text is returned unless it is longer than
// kPromptTextLimit (then it is not even read), holds a NUL byte or could not be read in full.
std::optional<std::string> takePromptText(const char* path);

} // namespace tokenprompt

// The texts a caller gives one PIN dialog over the text descriptor of the private channel: a prompt,
// an error line and a catalogue language, as lines "name=value". Read by the program, written by the
// client library: one format, one set of limits. No Qt.
#pragma once

#include <cstddef>
#include <string>

namespace tokenprompt {

// At most this many bytes (UTF-8) in the prompt and in the error line.
inline constexpr std::size_t kPinTextBytes = 256;
// The whole block: three lines at their longest fit well within it.
inline constexpr std::size_t kPinTextsBlockBytes = 1024;
// A language is a catalogue code page of at most this many decimal digits.
inline constexpr std::size_t kCodePageDigits = 5;

struct PinTexts
{
    std::string prompt;         // empty: none
    std::string error;          // empty: none
    unsigned long codePage = 0; // 0: the program's own language
};

// The block for texts: "prompt=...\n", "error=...\n", "language=...\n", each line only when set. The
// values are the caller's and checked by it (no line feed, within kPinTextBytes).
std::string encodePinTexts(const PinTexts& texts);

// Reads a block: lines "name=value" each ended by a line feed, the names prompt, error and language,
// each at most once; prompt and error at most kPinTextBytes bytes, language 1 to kCodePageDigits
// decimal digits (not 0); no NUL byte; at most kPinTextsBlockBytes in all. An empty block sets nothing.
// false on anything else, with one line in *problem (the values themselves are never quoted).
bool parsePinTexts(const std::string& block, PinTexts* texts, std::string* problem);

// Reads the descriptor from where it stands to its end (never more than one byte past
// kPinTextsBlockBytes) and parses what it holds.
bool readPinTexts(int fd, PinTexts* texts, std::string* problem);

} // namespace tokenprompt

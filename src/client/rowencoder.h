// The texts a status view is given: transaction rows and the prompt (and a PIN dialog's texts), checked so
// that the view shows exactly what the caller passed and nothing can be made to read as another row.
#pragma once

#include "channel/pintexts.h"
#include "tokenprompt/client.h"

#include <cstddef>
#include <string>

namespace tokenprompt::client {

// The view reads a line of at most this many bytes, its line feed included, as one row.
inline constexpr std::size_t kMaxRowLineBytes = 2046;
inline constexpr std::size_t kMaxRows = 1000;
inline constexpr std::size_t kMaxPromptBytes = 4096;

// Why a text cannot be passed as given.
enum class TextProblem
{
    None,
    Missing,          // a null pointer, or an empty prompt
    NotUtf8,          // not well-formed UTF-8
    ControlCharacter, // in a row: a character the view shows as a mark (isMarkedInField, a combining mark
                      // on a digit); in a prompt: a control character but LF, a separator, a bidi control
    BlankRun,         // in a row: two blanks in a row, which the view shows as one mark counting them
    ColonInLabel,     // the view splits a row at its first colon
    MarkerInText,     // the bytes of the view's emphasis marker in a value
    TooLong,          // a row over one line of the view's reader, a prompt over its limit
    TooManyRows,
    Reserved, // a row's flags hold a reserved bit
};

// The transaction text for rows: "label:value", the marker when emphasised, a line feed. On any
// problem out is left empty and the first problem returned (with the row's index in *badRow).
TextProblem encodeTransactionRows(const tp_row* rows, std::size_t count, std::string& out,
                                  std::size_t* badRow);

// Whether a prompt text can be shown as given: UTF-8, no control character but the line feed, not
// empty, at most kMaxPromptBytes.
TextProblem checkPromptText(const char* prompt);

// Whether a PIN dialog's prompt or error line can be passed as given: as a prompt, on one line (no line
// feed either), at most kPinTextBytes. The dialog shows every character that draws nothing or reorders
// the text as a mark.
TextProblem checkPinText(const char* text);

} // namespace tokenprompt::client

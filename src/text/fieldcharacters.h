// Which characters of a transaction field are shown as a visible mark rather than as themselves: the
// one table that both the transaction view and the client library's row encoder use, so that the
// encoder refuses exactly what the view would not show as given. Plain C++, without Qt.
#pragma once

namespace tokenprompt {

// A field longer than this many UTF-16 code units is shown cut, with an ellipsis.
inline constexpr int kShownFieldUnits = 1024;

// True for a character that draws nothing, moves or reorders the text around it, or ends a line: C0
// and C1 controls (NUL, tab, CR and LF among them), DEL, format characters (bidirectional controls,
// zero-width characters, the byte order mark), line and paragraph separators, the object replacement
// character U+FFFC, noncharacters, variation selectors and other default-ignorable characters.
bool isMarkedInField(char32_t c);

// True for a combining mark that, after a digit, changes how the number reads ("9" with an enclosing
// circle, "1" with a slash): marked there, and after another mark so marked.
bool isCombiningMark(char32_t c);

// True when c is marked in a field after the character before it (0 at the start of the field).
inline bool isMarkedAfter(char32_t before, char32_t c, bool beforeWasMarked)
{
    if (isMarkedInField(c))
        return true;
    return isCombiningMark(c) &&
           ((before >= '0' && before <= '9') || (beforeWasMarked && isCombiningMark(before)));
}

} // namespace tokenprompt

// Which characters of a transaction field are shown as a visible mark rather than as themselves: the
// one table that both the transaction view and the client library's row encoder use, so that the
// encoder refuses exactly what the view would not show as given. Plain C++, without Qt.
#pragma once

namespace tokenprompt {

// A field longer than this many UTF-16 code units is shown cut, with an ellipsis.
inline constexpr int kShownFieldUnits = 1024;

// Two or more blanks (U+0020) in a row are shown as one mark that counts them, "[U+0020×110]": a run
// of blanks would push the rest of a field out of sight, and its length cannot be seen.
inline bool startsBlankRun(char32_t before, char32_t c)
{
    return before == U' ' && c == U' ';
}

// True for a character that draws nothing, moves or reorders the text around it, or ends a line: C0
// and C1 controls (NUL, tab, CR and LF among them), DEL, format characters (bidirectional controls,
// zero-width characters, the byte order mark), line and paragraph separators, the object replacement
// character U+FFFC, noncharacters, variation selectors and other default-ignorable characters; and the
// mathematical styled letters and digits (U+1D400-1D7FF: "𝟏𝟎𝟎" looks like an emphasised "100").
bool isMarkedInField(char32_t c);

// True for a combining mark (general category M): it draws on the character before it.
bool isCombiningMark(char32_t c);

// True for a letter (general category L), of any script.
bool isLetter(char32_t c);

// True when c is marked in a field after the character before it (0 at the start of the field). A
// combining mark is shown as itself only on a letter shown as itself (directly, or after other marks
// shown on it): on a marked letter (which would leave it on the mark's bracket), a digit, a sign, a blank or
// at the start of a field it changes how a number reads ("9" in a circle, a slashed "1", a circle that makes
// "1,00.00" look like "1,000.00") and is marked.
inline bool isMarkedAfter(char32_t before, char32_t c, bool beforeWasMarked)
{
    if (isMarkedInField(c))
        return true;
    if (!isCombiningMark(c))
        return false;
    const bool onALetter = !beforeWasMarked && (isLetter(before) || isCombiningMark(before));
    return !onALetter;
}

} // namespace tokenprompt

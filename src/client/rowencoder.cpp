// The texts a status view is given: transaction rows and the prompt, checked so that the view shows
// exactly what the caller passed and nothing can be made to read as another row.
#include "client/rowencoder.h"

#include "text/fieldcharacters.h"

#include <cstring>

namespace tokenprompt::client {
namespace {

// The view's reader cuts a row before these bytes and shows it emphasised.
constexpr char kEmphasisMarker[] = "black";
constexpr std::size_t kMarkerSize = sizeof kEmphasisMarker - 1;

// Characters that end a line or turn the text around it: they would make one row read as two, or
// a value read in another order.
bool isFormattingCharacter(unsigned long c)
{
    return c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// Which characters a text may hold: a row's field none that the view shows as a mark, a prompt no
// control or formatting character but the line feed, a line (a PIN dialog's text) not even that.
enum class Rules
{
    Field,
    Prompt,
    Line
};

// Checks well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF) and characters.
TextProblem checkCharacters(const unsigned char* s, std::size_t n, Rules rules)
{
    char32_t before = 0;
    for (std::size_t i = 0; i < n;) {
        const unsigned char lead = s[i];
        if (lead < 0x80) {
            const bool refused =
                rules == Rules::Field
                    ? isMarkedInField(lead)
                    : (lead < 0x20 && (lead != '\n' || rules == Rules::Line)) || lead == 0x7f;
            if (refused)
                return TextProblem::ControlCharacter;
            if (rules == Rules::Field && startsBlankRun(before, lead))
                return TextProblem::BlankRun;
            before = lead;
            ++i;
            continue;
        }
        std::size_t extra;
        unsigned long c;
        unsigned long minimum;
        if (lead >= 0xc2 && lead <= 0xdf) {
            extra = 1, c = lead & 0x1fu, minimum = 0x80;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            extra = 2, c = lead & 0x0fu, minimum = 0x800;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            extra = 3, c = lead & 0x07u, minimum = 0x10000;
        } else {
            return TextProblem::NotUtf8;
        }
        if (n - i <= extra)
            return TextProblem::NotUtf8;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xc0u) != 0x80u)
                return TextProblem::NotUtf8;
            c = (c << 6) | (s[i + k] & 0x3fu);
        }
        if (c < minimum || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
            return TextProblem::NotUtf8;
        // A mark that sits on no letter is refused, so no mark ever follows a refused one.
        const bool refused = rules == Rules::Field ? isMarkedAfter(static_cast<char32_t>(before),
                                                                   static_cast<char32_t>(c), false)
                                                   : (c >= 0x80 && c <= 0x9f) || isFormattingCharacter(c);
        if (refused)
            return TextProblem::ControlCharacter;
        before = static_cast<char32_t>(c);
        i += extra + 1;
    }
    return TextProblem::None;
}

TextProblem checkRowText(const char* text, bool isLabel)
{
    if (!text)
        return TextProblem::Missing;
    const std::size_t n = std::strlen(text);
    const TextProblem problem =
        checkCharacters(reinterpret_cast<const unsigned char*>(text), n, Rules::Field);
    if (problem != TextProblem::None)
        return problem;
    // The view shows a field whole up to kShownFieldUnits UTF-16 units: a lead byte of four is two,
    // every other character one.
    std::size_t units = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        units += (byte & 0xC0) == 0x80 ? 0 : (byte >= 0xF0 ? 2 : 1);
    }
    if (units > static_cast<std::size_t>(kShownFieldUnits))
        return TextProblem::TooLong;
    if (isLabel && std::strchr(text, ':'))
        return TextProblem::ColonInLabel;
    // The view looks for the marker after the label's colon only.
    if (!isLabel && std::strstr(text, kEmphasisMarker))
        return TextProblem::MarkerInText;
    return TextProblem::None;
}

} // namespace

TextProblem encodeTransactionRows(const tp_row* rows, std::size_t count, std::string& out,
                                  std::size_t* badRow)
{
    out.clear();
    *badRow = 0;
    if (count > 0 && !rows)
        return TextProblem::Missing;
    if (count > kMaxRows) {
        *badRow = kMaxRows;
        return TextProblem::TooManyRows;
    }
    // The marker after the value cannot pair with the value's last bytes into an earlier marker: no
    // proper end of "black" is also its start.
    for (std::size_t i = 0; i < count; ++i) {
        const tp_row& row = rows[i];
        const bool emphasised = (row.flags & TP_ROW_EMPHASISED) != 0;
        // A later version's flag would be dropped without a word: refused instead.
        TextProblem problem =
            (row.flags & ~TP_ROW_EMPHASISED) != 0 ? TextProblem::Reserved : checkRowText(row.label, true);
        if (problem == TextProblem::None)
            problem = checkRowText(row.value, false);
        if (problem == TextProblem::None &&
            std::strlen(row.label) + 1 + std::strlen(row.value) + (emphasised ? kMarkerSize : 0) + 1 >
                kMaxRowLineBytes)
            problem = TextProblem::TooLong;
        if (problem != TextProblem::None) {
            out.clear();
            *badRow = i;
            return problem;
        }
        out += row.label;
        out += ':';
        out += row.value;
        if (emphasised)
            out += kEmphasisMarker;
        out += '\n';
    }
    return TextProblem::None;
}

TextProblem checkPromptText(const char* prompt)
{
    if (!prompt || !*prompt)
        return TextProblem::Missing;
    const std::size_t n = std::strlen(prompt);
    if (n > kMaxPromptBytes)
        return TextProblem::TooLong;
    return checkCharacters(reinterpret_cast<const unsigned char*>(prompt), n, Rules::Prompt);
}

TextProblem checkPinText(const char* text)
{
    if (!text || !*text)
        return TextProblem::Missing;
    const std::size_t n = std::strlen(text);
    if (n > kPinTextBytes)
        return TextProblem::TooLong;
    return checkCharacters(reinterpret_cast<const unsigned char*>(text), n, Rules::Line);
}

} // namespace tokenprompt::client

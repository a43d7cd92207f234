// Which characters of a transaction field are shown as a visible mark rather than as themselves.
#include "text/fieldcharacters.h"

#include <algorithm>
#include <iterator>

namespace tokenprompt {
namespace {

struct Range
{
    char32_t first;
    char32_t last;
};

// Format characters (general category Cf) and other default-ignorable code points, in order.
constexpr Range kHidden[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFC},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

// Letters and digits drawn in a style of their own: the Mathematical Alphanumeric Symbols, bold,
// italic, double-struck and other letters and the digits U+1D7CE-1D7FF. In a plain row "𝟏𝟎𝟎" reads as
// an emphasised amount, and "𝐀𝐂𝐌𝐄" is not the payee "ACME".
constexpr Range kStyledLookalikes[] = {{0x1D400, 0x1D7FF}};

#include "fieldtables.inc" // beside this file: the tables, not an interface

template <std::size_t N> bool inRanges(const Range (&ranges)[N], char32_t c)
{
    const Range* found = std::lower_bound(std::begin(ranges), std::end(ranges), c,
                                          [](const Range& r, char32_t v) { return r.last < v; });
    return found != std::end(ranges) && found->first <= c;
}

bool isNoncharacter(char32_t c)
{
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

} // namespace

bool isMarkedInField(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || inRanges(kHidden, c) || isNoncharacter(c) ||
           inRanges(kStyledLookalikes, c);
}

bool isCombiningMark(char32_t c)
{
    return inRanges(kCombiningMarks, c);
}

bool isLetter(char32_t c)
{
    return inRanges(kLetters, c);
}

} // namespace tokenprompt

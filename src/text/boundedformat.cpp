// Filling fixed text buffers from catalogue texts and printf-style templates, safely.
#include "text/boundedformat.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace tokenprompt {
namespace {

bool isContinuationByte(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Length of the longest prefix of text[0, length) that does not end inside a UTF-8 sequence.
std::size_t utf8Boundary(const char* text, std::size_t length)
{
    std::size_t start = length;
    while (start > 0 && isContinuationByte(static_cast<unsigned char>(text[start - 1])))
        --start;
    if (start == 0)
        return length;
    const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    std::size_t expected = 1;
    if ((lead & 0xE0) == 0xC0)
        expected = 2;
    else if ((lead & 0xF0) == 0xE0)
        expected = 3;
    else if ((lead & 0xF8) == 0xF0)
        expected = 4;
    const std::size_t present = length - start + 1;
    return present < expected ? start - 1 : length;
}

// Zeroes what follows the last complete UTF-8 sequence of a buffer that snprintf may have cut.
std::size_t trimCut(char* out, std::size_t size, int wanted)
{
    if (wanted < 0) {
        out[0] = '\0';
        return 0;
    }
    std::size_t length = static_cast<std::size_t>(wanted);
    if (length < size)
        return length;
    length = utf8Boundary(out, size - 1);
    std::memset(out + length, 0, size - length);
    return length;
}

// A width or precision of up to three digits keeps every conversion short; printf takes time and
// memory in proportion to a larger one ("%2147483647d"), which would stall the window.
constexpr std::size_t kMaxFieldDigits = 3;

// Moves i past the digits at i; false when there are more than kMaxFieldDigits of them.
bool skipShortNumber(const std::string& format, std::size_t& i)
{
    const std::size_t start = i;
    while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
        ++i;
    return i - start <= kMaxFieldDigits;
}

const char* pick(const std::string& format, const char* fallback, int ints)
{
    return takesAtMostInts(format, ints) ? format.c_str() : fallback;
}

// Only "%%" can be left in a template that takes no argument; print it without printf.
std::size_t collapsePercents(char* out, std::size_t size, const char* format)
{
    std::string text;
    for (const char* p = format; *p; ++p) {
        text += *p;
        if (p[0] == '%' && p[1] == '%')
            ++p;
    }
    return copyBounded(out, size, text);
}

} // namespace

std::size_t copyBounded(char* out, std::size_t size, const std::string& text)
{
    if (size == 0)
        return 0;
    std::size_t length = std::strlen(text.c_str());
    if (length >= size)
        length = utf8Boundary(text.c_str(), size - 1);
    std::memcpy(out, text.data(), length);
    std::memset(out + length, 0, size - length);
    return length;
}

bool takesAtMostInts(const std::string& format, int maxInts)
{
    if (format.find('\0') != std::string::npos)
        return false;
    int ints = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        ++i;
        if (i < format.size() && format[i] == '%')
            continue;
        while (i < format.size() && std::strchr("-+ #0", format[i]))
            ++i;
        if (!skipShortNumber(format, i))
            return false;
        if (i < format.size() && format[i] == '.' && !skipShortNumber(format, ++i))
            return false;
        if (i >= format.size() || !std::strchr("diuxXo", format[i]))
            return false;
        if (++ints > maxInts)
            return false;
    }
    return true;
}

std::size_t formatBounded(char* out, std::size_t size, const std::string& format, const char* fallback)
{
    return collapsePercents(out, size, pick(format, fallback, 0));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::size_t formatBounded(char* out, std::size_t size, const std::string& format, const char* fallback, int a)
{
    return trimCut(out, size, std::snprintf(out, size, pick(format, fallback, 1), a));
}

std::size_t formatBounded(char* out, std::size_t size, const std::string& format, const char* fallback, int a,
                          int b)
{
    return trimCut(out, size, std::snprintf(out, size, pick(format, fallback, 2), a, b));
}
#pragma GCC diagnostic pop

} // namespace tokenprompt

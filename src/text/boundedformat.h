// Filling fixed, zero-filled text buffers from catalogue texts and printf-style templates, never past
// their end and never with a template that would read an argument that is not there.
#pragma once

#include <cstddef>
#include <string>

namespace tokenprompt {

// Copies text into out (size bytes, zero-filled by the caller), cut so that a zero byte follows it and
// no UTF-8 sequence is split. Returns the number of bytes written.
std::size_t copyBounded(char* out, std::size_t size, const std::string& text);

// True when every conversion of the template is "%%" or takes one int ("%d", "%i", "%u", "%x", "%X",
// "%o" with optional flags, a width and a precision of at most three digits each, but no '*' and no
// length modifier), and there are at most maxInts of the latter.
bool takesAtMostInts(const std::string& format, int maxInts);

// printf-style formatting into out (size bytes) of the template with the given ints; a template that
// does not pass takesAtMostInts for that many ints is replaced by fallback (a trusted literal).
// The result is cut as copyBounded cuts. Returns the number of bytes written.
std::size_t formatBounded(char* out, std::size_t size, const std::string& format, const char* fallback);
std::size_t formatBounded(char* out, std::size_t size, const std::string& format, const char* fallback,
                          int a);
std::size_t formatBounded(char* out, std::size_t size, const std::string& format, const char* fallback, int a,
                          int b);

} // namespace tokenprompt

// The texts a caller gives one PIN dialog over the text descriptor of the private channel.
#include "channel/pintexts.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace tokenprompt {
namespace {

// The block format runs both ways here: encodePinTexts writes the lines, while readPinTexts
// gathers a descriptor's bytes and hands them to parsePinTexts, which does all the checking. Both
// directions take the line names from these constants, so a renamed line stays readable to the
// parser.
constexpr char kPromptName[] = "prompt";
constexpr char kErrorName[] = "error";
constexpr char kLanguageName[] = "language";

bool parseCodePage(const std::string& value, unsigned long* codePage)
{
    // The length cap also rules out overflow below, since five digits reach 99999 at most.
    if (value.empty() || value.size() > kCodePageDigits)
        return false;
    unsigned long parsed = 0;
    for (const char digit : value) {
        if (digit < '0' || digit > '9')
            return false;
        parsed = parsed * 10 + static_cast<unsigned long>(digit - '0');
    }
    *codePage = parsed;
    // Zero is refused because PinTexts uses it for "no language"; leading zeros are otherwise
    // harmless, so "01252" gives 1252 and "00000" fails.
    return parsed != 0;
}

} // namespace

std::string encodePinTexts(const PinTexts& texts)
{
    std::string block;
    if (!texts.prompt.empty())
        block += std::string(kPromptName) + "=" + texts.prompt + "\n";
    if (!texts.error.empty())
        block += std::string(kErrorName) + "=" + texts.error + "\n";
    if (texts.codePage != 0)
        block += std::string(kLanguageName) + "=" + std::to_string(texts.codePage) + "\n";
    return block;
}

bool parsePinTexts(const std::string& block, PinTexts* texts, std::string* problem)
{
    if (block.size() > kPinTextsBlockBytes) {
        *problem = "more than " + std::to_string(kPinTextsBlockBytes) + " bytes";
        return false;
    }
    if (block.find('\0') != std::string::npos) {
        *problem = "a NUL byte";
        return false;
    }
    // Values collect in a local object, so *texts is untouched unless the whole block is valid.
    PinTexts parsed;
    bool seen[3] = {false, false, false};
    std::size_t lineNumber = 0;
    for (std::size_t begin = 0; begin < block.size();) {
        ++lineNumber;
        const std::size_t end = block.find('\n', begin);
        const std::string where = "line " + std::to_string(lineNumber);
        // An unended last line is refused, so a block cut off in mid-line is not taken for a
        // shorter text.
        if (end == std::string::npos) {
            *problem = where + ": no line feed at its end";
            return false;
        }
        const std::string line = block.substr(begin, end - begin);
        begin = end + 1;
        // The first '=' separates name and value, so "prompt=a=b" yields the value "a=b". Without
        // one, name is the whole line, and a bare "prompt" would match; hence the separate test
        // for npos below.
        const std::size_t equals = line.find('=');
        const std::string name = line.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
        const int index = name == kPromptName ? 0 : name == kErrorName ? 1 : name == kLanguageName ? 2 : -1;
        if (equals == std::string::npos || index < 0) {
            *problem = where + ": not prompt=, error= or language=";
            return false;
        }
        // A flag for each name, not a non-empty value, detects repeats: "prompt=" followed by
        // "prompt=x" is refused too. Quoting the name is harmless, as it equals one of the three
        // constants by now.
        if (seen[index]) {
            *problem = where;
            *problem += ": ";
            *problem += name;
            *problem += " given twice";
            return false;
        }
        seen[index] = true;
        if (index == 2) {
            if (!parseCodePage(value, &parsed.codePage)) {
                *problem = where + ": language is not a code page of 1 to " +
                           std::to_string(kCodePageDigits) + " decimal digits";
                return false;
            }
        } else if (value.size() > kPinTextBytes) {
            *problem = where;
            *problem += ": ";
            *problem += name;
            *problem += " longer than " + std::to_string(kPinTextBytes) + " bytes";
            return false;
        } else {
            (index == 0 ? parsed.prompt : parsed.error) = value;
        }
    }
    *texts = std::move(parsed);
    return true;
}

bool readPinTexts(int fd, PinTexts* texts, std::string* problem)
{
    // One byte past the limit tells a block that is too long.
    std::string block(kPinTextsBlockBytes + 1, '\0');
    std::size_t count = 0;
    // A pipe may deliver the block in pieces, so reading goes on until end of file or a full
    // buffer.
    while (count < block.size()) {
        const ssize_t length = ::read(fd, &block[count], block.size() - count);
        if (length == 0)
            break;
        if (length < 0) {
            if (errno == EINTR)
                continue;
            *problem = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        count += static_cast<std::size_t>(length);
    }
    // Drops the unfilled zero bytes, which the parser would refuse as NUL. A full buffer keeps its
    // 1025 bytes and fails the parser's size check.
    block.resize(count);
    return parsePinTexts(block, texts, problem);
}

} // namespace tokenprompt

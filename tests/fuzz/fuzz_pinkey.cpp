// The key-file parser on arbitrary file contents: a key is accepted only as 48 hex digits with white
// space around them, is then exactly those digits, and a refusal never quotes the file.
#include "fuzzsupport.h"

#include "channel/pinkey.h"

#include <cctype>

using tokenprompt::fuzz::check;

namespace {

// The key parser refuses a file of this size or more, whatever it holds.
constexpr std::size_t kKeyFileLimit = 1024;

bool isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The one word of the text between white space, or "" when there is no word or more than one.
std::string onlyWord(const std::string& text)
{
    std::size_t begin = 0;
    while (begin < text.size() && isSpace(static_cast<unsigned char>(text[begin])))
        ++begin;
    std::size_t end = begin;
    while (end < text.size() && !isSpace(static_cast<unsigned char>(text[end])))
        ++end;
    for (std::size_t i = end; i < text.size(); ++i) {
        if (!isSpace(static_cast<unsigned char>(text[i])))
            return std::string();
    }
    return text.substr(begin, end - begin);
}

bool isHex(const std::string& word)
{
    for (char c : word) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = tokenprompt::fuzz::scratchPath("pin.key");
    tokenprompt::fuzz::writeScratchFile(path, data, size);

    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string word = onlyWord(text);
    std::string problem;
    const bool loaded = tokenprompt::PinKey::load(path.c_str(), &problem);
    const bool isKey = size < kKeyFileLimit && word.size() == 2 * tokenprompt::kDes3KeySize && isHex(word);
    check(loaded == isKey, "a key file is accepted exactly when it holds 48 hex digits");
    check(loaded == tokenprompt::PinKey::isLoaded(), "isLoaded tells whether the last load succeeded");
    if (loaded) {
        for (std::size_t i = 0; i < tokenprompt::kDes3KeySize; ++i) {
            const unsigned long byte = std::stoul(word.substr(2 * i, 2), nullptr, 16);
            check(tokenprompt::PinKey::bytes()[i] == byte, "the key is the file's hex digits");
        }
    } else {
        check(!problem.empty(), "a refusal says what is wrong");
        const bool keyLike = word.size() >= 16 && isHex(word);
        check(!keyLike || problem.find(word) == std::string::npos, "a refusal never quotes the key file");
    }
    tokenprompt::PinKey::wipe();
    return 0;
}

// Parsing, lookup and writing of the in-memory INI model, and its text conversion helpers.
#include "multilang/inifile.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <fstream>

namespace ostra {

namespace {

const char kBlanks[] = " \t\r";

bool isBlankOnly(const std::string& text)
{
    return text.find_first_not_of(kBlanks) == std::string::npos;
}

// Replaces every occurrence of searched, left to right, in one linear pass. Equal to ReplaceString
// for the decoding passes below, whose replacements can never form a new occurrence.
void replaceAllOnce(std::string& text, const std::string& searched, const std::string& replacement)
{
    std::string::size_type pos = text.find(searched);
    if (pos == std::string::npos)
        return;
    std::string result;
    result.reserve(text.size());
    std::string::size_type copied = 0;
    for (; pos != std::string::npos; pos = text.find(searched, copied)) {
        result.append(text, copied, pos - copied).append(replacement);
        copied = pos + searched.size();
    }
    result.append(text, copied);
    text.swap(result);
}

// What ReplaceString(text, "\\\\", "\\") leaves, in one pass: every run of backslashes as one.
void collapseBackslashRuns(std::string& text)
{
    const auto end =
        std::unique(text.begin(), text.end(), [](char a, char b) { return a == '\\' && b == '\\'; });
    text.erase(end, text.end());
}

// Escape sequences in values; 0x01 keeps an escaped backslash apart while its letter is decoded.
// Linear in the value's length, so a long run of backslashes cannot stall the loader.
void decodeValue(std::string& value)
{
    static const char* const kPasses[][2] = {
        {"\\\\r", "\x01"}, {"\\r", "\r"}, {"\x01", "\\\\r"}, //
        {"\\\\n", "\x01"}, {"\\n", "\n"}, {"\x01", "\\\\n"}, //
        {"\\\\t", "\x01"}, {"\\t", "\t"}, {"\x01", "\\\\t"}, //
    };
    for (const auto& pass : kPasses)
        replaceAllOnce(value, pass[0], pass[1]);
    collapseBackslashRuns(value);
}

} // namespace

void RemoveSpaceChar(std::string& text, unsigned long flags)
{
    if (isBlankOnly(text))
        return;
    if (flags & kTrimRight)
        text.erase(text.find_last_not_of(kBlanks) + 1);
    if (flags & kTrimLeft)
        text.erase(0, text.find_first_not_of(kBlanks));
}

void ReplaceString(std::string& text, const std::string& searched, const std::string& replacement)
{
    if (text.empty() || searched.empty())
        return;
    // Bytes before pos - (searched length - 1) held no occurrence and are unchanged, so restarting
    // there finds the same first occurrence as a search from the first byte.
    std::string::size_type pos = text.find(searched);
    while (pos != std::string::npos) {
        text.replace(pos, searched.size(), replacement);
        const std::string::size_type restart = pos >= searched.size() - 1 ? pos - (searched.size() - 1) : 0;
        pos = text.find(searched, restart);
    }
}

std::string ToStringA(const std::wstring& wide, unsigned int reset)
{
    static std::mbstate_t state{};
    if (reset)
        state = std::mbstate_t{};
    std::string result;
    char bytes[MB_LEN_MAX];
    for (wchar_t ch : wide) {
        const std::size_t count = std::wcrtomb(bytes, ch, &state);
        if (count == static_cast<std::size_t>(-1)) {
            // The state is unspecified after a failure; start the next call afresh.
            state = std::mbstate_t{};
            return std::string();
        }
        result.append(bytes, count);
    }
    return result;
}

std::wstring ToStringW(const std::string& multibyte, unsigned int reset)
{
    static std::mbstate_t state{};
    if (reset)
        state = std::mbstate_t{};

    // The name returned by setlocale may be overwritten by the next call, so keep a copy.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current ? current : "C";
    // Where this locale is unknown the call fails and the current one converts instead.
    (void)std::setlocale(LC_CTYPE, "English");

    std::wstring result;
    const char* next = multibyte.data();
    std::size_t left = multibyte.size();
    while (left > 0) {
        wchar_t ch = 0;
        const std::size_t count = std::mbrtowc(&ch, next, left, &state);
        if (count == static_cast<std::size_t>(-1)) {
            state = std::mbstate_t{};
            result.clear();
            break;
        }
        if (count == static_cast<std::size_t>(-2))
            break; // an incomplete character at the end stays in the state for the next call
        result.push_back(ch);
        const std::size_t used = count == 0 ? 1 : count; // 0 means an embedded NUL byte
        next += used;
        left -= used;
    }

    (void)std::setlocale(LC_CTYPE, saved.c_str()); // a name setlocale gave back is always valid
    return result;
}

IniSection::IniSection(const std::string& name) : m_strName(name) {}

bool IniSection::AddKeyValue(const std::string& key, const std::string& value)
{
    return m_mapKeyValue.emplace(key, value).second;
}

bool IniSection::AddKeyValue(unsigned long id, const std::string& value)
{
    return AddKeyValue(std::to_string(id), value);
}

std::string IniSection::GetString(const std::string& key) const
{
    const auto found = m_mapKeyValue.find(key);
    return found == m_mapKeyValue.end() ? std::string(kNotFoundMarker) : found->second;
}

std::string IniSection::GetString(unsigned long id) const
{
    return GetString(std::to_string(id));
}

bool IniSection::SetString(const std::string& key, const std::string& value)
{
    m_mapKeyValue.erase(key);
    m_mapKeyValue.emplace(key, value);
    return true;
}

long IniSection::Output(char* buffer) const
{
    long count = 0;
    for (const auto& [key, value] : m_mapKeyValue) {
        if (buffer) {
            char* out = buffer + count;
            out = std::copy(key.begin(), key.end(), out);
            *out++ = '=';
            out = std::copy(value.begin(), value.end(), out);
            *out++ = '\r';
            *out = '\n';
        }
        count += static_cast<long>(key.size() + value.size() + 3);
    }
    return count;
}

bool IniFile::Load(const std::string& path)
{
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open())
        return false;

    IniSection* current = nullptr;
    ClearUp();
    std::string line;
    while (std::getline(in, line, '\n')) {
        if (!line.empty() && !_ProcessLine(line, &current))
            return false;
    }
    return !in.bad();
}

bool IniFile::Load(const char* text)
{
    if (text == nullptr || *text == '\0')
        return false;

    IniSection* current = nullptr;
    ClearUp();
    const char* start = text;
    for (;;) {
        const char* end = std::strchr(start, '\n');
        const std::string line = end ? std::string(start, end) : std::string(start);
        if (!line.empty() && !_ProcessLine(line, &current))
            return false;
        if (!end)
            return true;
        start = end + 1;
    }
}

IniSection* IniFile::GetSection(const std::string& name) const
{
    const auto found = m_mapSections.find(name);
    return found == m_mapSections.end() ? nullptr : found->second.get();
}

IniSection* IniFile::CreateSection(const std::string& name)
{
    if (name.empty())
        return nullptr;
    auto& slot = m_mapSections[name];
    if (!slot)
        slot = std::make_unique<IniSection>(name);
    return slot.get();
}

void IniFile::ClearUp()
{
    m_mapSections.clear();
}

long IniFile::Output(char* buffer) const
{
    if (m_mapSections.empty())
        return 0;
    long count = 0;
    for (const auto& [name, section] : m_mapSections) {
        if (buffer) {
            char* out = buffer + count;
            *out++ = '[';
            out = std::copy(name.begin(), name.end(), out);
            std::memcpy(out, "]\r\n", 3); // NOLINT(bugprone-not-null-terminated-result): bytes, not a string
        }
        count += static_cast<long>(name.size() + 4);
        count += section->Output(buffer ? buffer + count : nullptr);
    }
    if (buffer)
        buffer[count] = '\0';
    return count + 1;
}

int IniFile::_ParseLine(const std::string& line, std::string& nameOrKey, std::string& value)
{
    std::string work = line;
    RemoveSpaceChar(work, kTrimLeft);

    if (!work.empty() && (work[0] == '#' || work[0] == ';'))
        return kCommentLine;

    if (!work.empty() && work[0] == '[') {
        const std::string::size_type close = work.rfind(']');
        nameOrKey = close == std::string::npos ? std::string() : work.substr(1, close - 1);
        return kSectionLine;
    }

    const std::string::size_type equals = work.find('=');
    if (equals == std::string::npos)
        return kOtherLine;
    nameOrKey = work.substr(0, equals);
    RemoveSpaceChar(nameOrKey, kTrimLeft | kTrimRight);
    value = work.substr(equals + 1);
    decodeValue(value);
    return kKeyLine;
}

bool IniFile::_ProcessLine(const std::string& line, IniSection** currentSection)
{
    if (line.empty())
        return true;

    std::string nameOrKey;
    std::string value;
    switch (_ParseLine(line, nameOrKey, value)) {
    case kSectionLine: {
        IniSection* section = CreateSection(nameOrKey);
        if (!section)
            return false;
        *currentSection = section;
        return true;
    }
    case kKeyLine:
        // A key before any section header has nowhere to go: reject it like any unusable line.
        return *currentSection != nullptr && (*currentSection)->AddKeyValue(nameOrKey, value);
    default:
        return true;
    }
}

} // namespace ostra

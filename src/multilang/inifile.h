// In-memory model of an INI-style text file: named sections of key/value byte strings.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace ostra {

// What IniSection::GetString answers for an absent key. A stored value equal to it reads as absent.
inline constexpr char kNotFoundMarker[] = "DEFAULT_F94174A7C1D94A0E9D57739193CF18CC";

// Bits of the flags of RemoveSpaceChar.
enum : unsigned long
{
    kTrimLeft = 1,
    kTrimRight = 2
};

// Removes blanks (space, TAB, CR; not LF) from the ends named by flags.
// A string made only of blanks is left unchanged.
void RemoveSpaceChar(std::string& text, unsigned long flags);

// Replaces occurrences of searched by replacement until none is left; every search starts again at
// the first byte, so text produced by a replacement is searched again. searched must be non-empty
// and must not occur in replacement (an empty searched text leaves the string alone).
void ReplaceString(std::string& text, const std::string& searched, const std::string& replacement);

// Wide to multibyte text in the encoding of the current LC_CTYPE locale. The conversion state
// persists between calls; a nonzero reset starts from the initial state. Returns the empty string
// when a character cannot be converted.
std::string ToStringA(const std::wstring& wide, unsigned int reset);

// Multibyte to wide text, converted under the locale "English" when it exists (the current
// LC_CTYPE locale otherwise, restored before returning). State and reset work as for ToStringA;
// an invalid byte sequence gives the empty string.
std::wstring ToStringW(const std::string& multibyte, unsigned int reset);

// One section: unique keys, kept in ascending byte order.
class IniSection
{
public:
    explicit IniSection(const std::string& name);

    const std::string& GetName() const { return m_strName; }

    // True when inserted; false when the key is already present (the stored value stays).
    bool AddKeyValue(const std::string& key, const std::string& value);
    // The key is the id in decimal ("%lu").
    bool AddKeyValue(unsigned long id, const std::string& value);

    // A copy of the value, or kNotFoundMarker.
    std::string GetString(const std::string& key) const;
    std::string GetString(unsigned long id) const;

    // Replaces any entry for the key; always true.
    bool SetString(const std::string& key, const std::string& value);

    // Writes "key=value\r\n" for every key in order (no NUL) when buffer is not null; returns the
    // byte count. A null buffer only counts.
    long Output(char* buffer) const;

private:
    std::string m_strName;
    std::map<std::string, std::string> m_mapKeyValue;
};

// A whole file: unique section names, kept in ascending byte order. Owns its sections.
class IniFile
{
public:
    IniFile() = default;
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Classification results of _ParseLine.
    enum LineKind
    {
        kSectionLine = 1,
        kKeyLine = 2,
        kCommentLine = 3,
        kOtherLine = 4
    };

    // Reads the file at path. False when it cannot be opened (content kept) or when a line is
    // rejected (the lines before it stay applied).
    bool Load(const std::string& path);
    // Reads an in-memory NUL-terminated text (not a path). False for an empty text (content kept)
    // or when a line is rejected (the lines before it stay applied).
    bool Load(const char* text);

    // Null when absent.
    IniSection* GetSection(const std::string& name) const;
    // Null for an empty name; the existing section when present; otherwise a new empty one.
    IniSection* CreateSection(const std::string& name);
    void ClearUp();

    // Writes every section as "[name]\r\n" followed by its keys, then a NUL. Returns the byte count
    // including that NUL, or 0 for an empty model (nothing written). A null buffer only counts.
    long Output(char* buffer) const;

    // Classifies one line (without its LF) and splits it into section name, or key and decoded
    // value. A header line without ']' gives an empty name, which the loader rejects.
    static int _ParseLine(const std::string& line, std::string& nameOrKey, std::string& value);
    // Applies one line to the model; false when the line is rejected.
    bool _ProcessLine(const std::string& line, IniSection** currentSection);

private:
    std::map<std::string, std::unique_ptr<IniSection>> m_mapSections;
};

} // namespace ostra

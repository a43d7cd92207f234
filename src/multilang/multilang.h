// The language catalogue: default texts replaced by texts from a ".lng" file chosen by code page.
#pragma once

#include "multilang/inifile.h"

#include <string>

namespace ostra {

// A catalogue file is "<path>/<prefix>_<code page>.lng" with a "settings" section (CodePage,
// Language, optional FontFace and FontHeight) and a "strings" section keyed by text id.
class MultiLanguage
{
public:
    // Code page value meaning that none was ever chosen.
    static constexpr unsigned long kNoCodePage = 0x1FFFFFFF;
    // Code page that every load attempt starts from, and that a failed attempt leaves.
    static constexpr unsigned long kEnglishCodePage = 1033;

    MultiLanguage() = default;
    // Leaves the object answering every lookup with its default text.
    virtual ~MultiLanguage();
    MultiLanguage(const MultiLanguage&) = delete;
    MultiLanguage& operator=(const MultiLanguage&) = delete;

    // Store the catalogue directory or file-name prefix; nothing is loaded.
    void SetPath(const std::string& directory);
    void SetPrefix(const std::string& prefix);
    // Load(prefix, codePage) with the stored prefix.
    bool SetCodePage(unsigned long codePage);

    // Loads "<path>/<prefix>_<codePage>.lng"; false without reading anything when no path is set.
    bool Load(const std::string& prefix, unsigned long codePage);
    // Reads and validates one catalogue file; true when it is loaded and lookups read it.
    bool Load(const std::string& fileName);
    // The same from an in-memory INI text; success also marks the catalogue initialized.
    bool LoadData(const char* text);

    // Lazy initialization: derives a missing path or prefix from the working directory and loads
    // the catalogue of the current code page. Run by the lookups at most once.
    bool Initialize();

    // The text for the key in the current section, or the default when no catalogue is loaded or
    // the key is absent. An empty stored text is returned as it is.
    std::string GetString(const std::string& key, const std::string& defaultText) const;
    std::string GetString(unsigned long id, const std::string& defaultText) const;
    // The key's text read as a base-10 number (strtol), or the default.
    unsigned long GetNumber(const std::string& key, unsigned long defaultNumber) const;
    unsigned long GetNumber(unsigned long id, unsigned long defaultNumber) const;

    // What __ and ___ answer: runs Initialize first when neither initialized nor loaded, then
    // gives the catalogue text or the default. defaultText must not be null.
    std::string Lookup(unsigned long id, const char* defaultText);
    std::string Lookup(const std::string& key, const char* defaultText);
    // Runs Initialize when neither initialized nor loaded.
    void _InitializeIfNeeded();

    unsigned long GetCodePage() const { return m_nCodePage; }
    const std::string& GetLanguageName() const { return m_strLanguage; }
    const std::string& GetFontFaceName() const { return m_strFontFace; }
    unsigned long GetFontHeight() const { return m_nFontHeight; }
    bool IsLoaded() const { return m_bLoaded; }
    bool IsInitialized() const { return m_bInitialized; }
    bool UsesDefault() const { return m_bUseDefault; }

    // Makes the named section current; false when nothing is loaded or the section is absent.
    bool _UseSection(const std::string& name);
    // Validates a freshly read file and takes its settings; leaves "strings" current on success.
    bool _PostLoad();

private:
    void _ResetForLoad();
    bool _FinishLoad(bool valid);

    IniFile m_iniFile;
    IniSection* m_pCurSection = nullptr;
    bool m_bUseDefault = true;
    bool m_bInitialized = false;
    bool m_bLoaded = false;
    std::string m_strPath;
    std::string m_strPrefix;
    unsigned long m_nCodePage = kNoCodePage;
    std::string m_strLanguage = "English";
    unsigned long m_nFontHeight = 8;
    std::string m_strFontFace = "Tahoma";
};

// The process-wide catalogue, created on first call and destroyed at process exit; only __ and ___
// may still be called after that.
MultiLanguage& ml_getInstance();

void ml_setPath(const std::string& directory);
void ml_setPrefix(const std::string& prefix);
bool ml_setCodePage(unsigned long codePage);
bool ml_load(const std::string& fileName);
bool ml_loadData(const char* text);

// These four, __ and ___ run the lazy initialization first when it is due.
unsigned long ml_getCodePage();
std::string ml_getLanguageName();
std::string ml_getFontFaceName();
unsigned long ml_getFontHeight();

// The catalogue text for the id or key, or the default text (not null). Never fails; once the
// process-wide catalogue is destroyed at exit they answer with the default text.
std::string __(unsigned long id, const char* defaultText);
std::string ___(const std::string& key, const char* defaultText);

} // namespace ostra

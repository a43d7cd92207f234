// Loading, validation and lookup of the language catalogue, and its process-wide instance.
#include "multilang/multilang.h"

#include <cassert>
#include <cstdlib>
#include <unistd.h>

namespace ostra {

namespace {

constexpr unsigned long kAbsentNumber = 0xFFFFFFFF;
// Working directories longer than this many bytes are not used to derive the path and prefix.
constexpr std::size_t kMaxWorkingDirectory = 269;

// Set once the process-wide catalogue is destroyed at exit. A plain bool stays valid after every
// static destructor, so late lookups answer with their default without touching the dead object.
bool g_bProcessCatalogueEnded = false;

// The derived destructor's body runs before the base class and its members are destroyed, so the
// flag is already up when the tables go.
class ProcessCatalogue : public MultiLanguage
{
public:
    ~ProcessCatalogue() override { g_bProcessCatalogueEnded = true; }
};

} // namespace

MultiLanguage::~MultiLanguage()
{
    // A lookup made while the process ends must neither start initialization nor read the tables.
    m_bInitialized = true;
    m_bUseDefault = true;
}

// Only stored: the directory takes effect at the next load that builds a file name, not on a
// catalogue already loaded.
void MultiLanguage::SetPath(const std::string& directory)
{
    m_strPath = directory;
}

void MultiLanguage::SetPrefix(const std::string& prefix)
{
    m_strPrefix = prefix;
}

// Loads at once. The argument only picks the file; after a successful load m_nCodePage holds what
// the file's own CodePage entry says.
bool MultiLanguage::SetCodePage(unsigned long codePage)
{
    return Load(m_strPrefix, codePage);
}

// Must run before m_iniFile loads: that destroys the old sections, and m_pCurSection would be left
// pointing into them. The font values and m_bInitialized are left alone.
void MultiLanguage::_ResetForLoad()
{
    m_bLoaded = false;
    m_pCurSection = nullptr;
    m_nCodePage = kEnglishCodePage;
    m_strLanguage = "English";
    m_bUseDefault = true;
}

// m_bLoaded and m_bUseDefault change together here. The failure branch also undoes the code page
// and language that _PostLoad may have taken from a file it then rejected.
bool MultiLanguage::_FinishLoad(bool valid)
{
    if (valid) {
        m_bUseDefault = false;
        m_bLoaded = true;
        return true;
    }
    m_bLoaded = false;
    m_nCodePage = kEnglishCodePage;
    m_strLanguage = "English";
    m_bUseDefault = true;
    return false;
}

// With path "/opt/app", prefix "tool" and code page 1252 the file is "/opt/app/tool_1252.lng".
// Without a path the call fails, and the catalogue is left reset.
bool MultiLanguage::Load(const std::string& prefix, unsigned long codePage)
{
    _ResetForLoad();
    if (m_strPath.empty())
        return false;
    std::string fileName = m_strPath;
    if (fileName.back() != '/')
        fileName += '/';
    fileName += prefix + "_" + std::to_string(codePage) + ".lng";
    return Load(fileName);
}

bool MultiLanguage::Load(const std::string& fileName)
{
    _ResetForLoad();
    // A line rejected halfway leaves some sections in m_iniFile, but m_bLoaded stays false, so
    // GetString does not read them.
    if (!m_iniFile.Load(fileName))
        return false;
    return _FinishLoad(_PostLoad());
}

bool MultiLanguage::LoadData(const char* text)
{
    _ResetForLoad();
    if (!m_iniFile.Load(text))
        return false;
    if (!_FinishLoad(_PostLoad()))
        return false;
    // From here on lookups do not go searching for a file, even if a later load fails. Load does
    // not set this, so after a failed Load alone the first lookup still tries Initialize.
    m_bInitialized = true;
    return true;
}

bool MultiLanguage::Initialize()
{
    m_pCurSection = nullptr;
    m_bUseDefault = true;
    // Set before anything can fail, so that a failed attempt is not repeated at every lookup.
    m_bInitialized = true;
    // Keeps "loaded" from pointing at no section when this is called on a loaded catalogue.
    m_bLoaded = false;

    if (m_strPath.empty() || m_strPrefix.empty()) {
        char workingDirectory[kMaxWorkingDirectory + 1];
        // getcwd fails when the directory and its NUL do not fit the buffer, which enforces the
        // length limit.
        if (getcwd(workingDirectory, sizeof workingDirectory) == nullptr)
            return false;
        const std::string cwd(workingDirectory);
        const std::string::size_type slash = cwd.rfind('/');
        if (slash == std::string::npos)
            return false;
        // Only the missing parts are derived. In "/srv/tools/app.v1.d" the path becomes
        // "/srv/tools" and the prefix "app.v1", as only the last dot and what follows it are cut.
        if (m_strPath.empty())
            m_strPath = cwd.substr(0, slash);
        if (m_strPrefix.empty()) {
            std::string base = cwd.substr(slash + 1);
            const std::string::size_type dot = base.rfind('.');
            if (dot != std::string::npos)
                base.erase(dot);
            m_strPrefix = base;
        }
        // A working directory directly under the root, such as "/app", gives an empty path and
        // ends here unless a path was set.
        if (m_strPath.empty() || m_strPrefix.empty())
            return false;
    }

    if (m_nCodePage == kNoCodePage)
        return false;
    // The code page is passed by value, so the reset inside Load, which puts m_nCodePage back to
    // English, does not change the file name.
    return Load(m_strPrefix, m_nCodePage);
}

// An entry that is present but empty gives the empty string, not the default.
std::string MultiLanguage::GetString(const std::string& key, const std::string& defaultText) const
{
    if (!m_bLoaded)
        return defaultText;
    assert(m_pCurSection != nullptr);
    std::string text = m_pCurSection->GetString(key);
    return text == kNotFoundMarker ? defaultText : text;
}

std::string MultiLanguage::GetString(unsigned long id, const std::string& defaultText) const
{
    return GetString(std::to_string(id), defaultText);
}

unsigned long MultiLanguage::GetNumber(const std::string& key, unsigned long defaultNumber) const
{
    const std::string text = GetString(key, kNotFoundMarker);
    if (text == kNotFoundMarker)
        return defaultNumber;
    // Text that is present but not numeric does not give the default: "12px" reads as 12 and "abc"
    // as 0.
    return static_cast<unsigned long>(std::strtol(text.c_str(), nullptr, 10));
}

unsigned long MultiLanguage::GetNumber(unsigned long id, unsigned long defaultNumber) const
{
    return GetNumber(std::to_string(id), defaultNumber);
}

void MultiLanguage::_InitializeIfNeeded()
{
    if (!m_bInitialized && !m_bLoaded)
        Initialize();
}

std::string MultiLanguage::Lookup(unsigned long id, const char* defaultText)
{
    return Lookup(std::to_string(id), defaultText);
}

// The first call may read a file. defaultText must not be null, since a std::string is made from
// it.
std::string MultiLanguage::Lookup(const std::string& key, const char* defaultText)
{
    _InitializeIfNeeded();
    if (m_bUseDefault)
        return defaultText;
    return GetString(key, defaultText);
}

// On failure the current section stays the one used before.
bool MultiLanguage::_UseSection(const std::string& name)
{
    if (!m_bLoaded)
        return false;
    IniSection* section = m_iniFile.GetSection(name);
    if (!section)
        return false;
    m_pCurSection = section;
    return true;
}

bool MultiLanguage::_PostLoad()
{
    // Set early because _UseSection and GetString refuse to work on a catalogue that is not
    // loaded; fail takes it back.
    m_bLoaded = true;
    const auto fail = [this] {
        m_bLoaded = false;
        return false;
    };

    if (!_UseSection("settings"))
        return fail();
    // CodePage and Language are required, and a file without either is rejected. The font entries
    // further down fall back to fixed values instead.
    m_nCodePage = GetNumber("CodePage", kAbsentNumber);
    if (m_nCodePage == kAbsentNumber)
        return fail();
    m_strLanguage = GetString("Language", kNotFoundMarker);
    if (m_strLanguage == kNotFoundMarker)
        return fail();
    m_strFontFace = GetString("FontFace", kNotFoundMarker);
    if (m_strFontFace == kNotFoundMarker)
        m_strFontFace = "Tahoma";
    m_nFontHeight = GetNumber("FontHeight", kAbsentNumber);
    if (m_nFontHeight == kAbsentNumber)
        m_nFontHeight = 8;
    // Last, so that later lookups search "strings"; the reads above needed "settings" as the
    // current section.
    if (!_UseSection("strings"))
        return fail();
    return true;
}

// Built at the first call, in a way that is safe between threads, and destroyed at exit. Later use
// of the object takes no lock.
MultiLanguage& ml_getInstance()
{
    static ProcessCatalogue instance;
    return instance;
}

void ml_setPath(const std::string& directory)
{
    ml_getInstance().SetPath(directory);
}

void ml_setPrefix(const std::string& prefix)
{
    ml_getInstance().SetPrefix(prefix);
}

bool ml_setCodePage(unsigned long codePage)
{
    return ml_getInstance().SetCodePage(codePage);
}

bool ml_load(const std::string& fileName)
{
    return ml_getInstance().Load(fileName);
}

bool ml_loadData(const char* text)
{
    return ml_getInstance().LoadData(text);
}

// Like the three getters below, this may trigger the one automatic load, so ml_setPath and
// ml_setPrefix must be called earlier to influence it.
unsigned long ml_getCodePage()
{
    MultiLanguage& catalogue = ml_getInstance();
    catalogue._InitializeIfNeeded();
    return catalogue.GetCodePage();
}

std::string ml_getLanguageName()
{
    MultiLanguage& catalogue = ml_getInstance();
    catalogue._InitializeIfNeeded();
    return catalogue.GetLanguageName();
}

std::string ml_getFontFaceName()
{
    MultiLanguage& catalogue = ml_getInstance();
    catalogue._InitializeIfNeeded();
    return catalogue.GetFontFaceName();
}

unsigned long ml_getFontHeight()
{
    MultiLanguage& catalogue = ml_getInstance();
    catalogue._InitializeIfNeeded();
    return catalogue.GetFontHeight();
}

// The flag is tested before ml_getInstance, which would otherwise hand out the destroyed object.
// The number is looked up as decimal text, so 42 finds the key "42".
std::string __(unsigned long id, const char* defaultText)
{
    if (g_bProcessCatalogueEnded)
        return defaultText;
    return ml_getInstance().Lookup(id, defaultText);
}

std::string ___(const std::string& key, const char* defaultText)
{
    if (g_bProcessCatalogueEnded)
        return defaultText;
    return ml_getInstance().Lookup(key, defaultText);
}

} // namespace ostra

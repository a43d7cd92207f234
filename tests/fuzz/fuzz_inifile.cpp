// The INI loader on arbitrary bytes, from a buffer and from a file: no crash, no slow line, both
// loaders agree, and Output writes exactly what it counts.
#include "fuzzsupport.h"

#include "multilang/inifile.h"

#include <vector>

using tokenprompt::fuzz::check;

namespace {

// The model as Output writes it; checks that the counting and the writing call agree and that
// nothing is written past the counted size.
std::string dump(const ostra::IniFile& file)
{
    const long size = file.Output(nullptr);
    check(size >= 0, "Output counts no negative size");
    if (size == 0)
        return std::string();
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '#');
    check(file.Output(buffer.data()) == size, "Output writes what it counted");
    check(buffer[static_cast<std::size_t>(size) - 1] == '\0', "Output ends with a NUL");
    check(buffer[static_cast<std::size_t>(size)] == '#', "Output stays inside the counted size");
    return std::string(buffer.data(), static_cast<std::size_t>(size) - 1);
}

void lookUp(const ostra::IniFile& file)
{
    for (const char* name : {"settings", "strings"}) {
        if (const ostra::IniSection* section = file.GetSection(name)) {
            section->GetString("CodePage");
            section->GetString(30040ul);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    ostra::IniFile fromBuffer;
    const bool bufferLoaded = fromBuffer.Load(text.c_str()); // the buffer loader stops at a NUL byte
    const std::string bufferModel = dump(fromBuffer);
    lookUp(fromBuffer);

    static const std::string path = tokenprompt::fuzz::scratchPath("catalogue.ini");
    tokenprompt::fuzz::writeScratchFile(path, data, size);
    ostra::IniFile fromFile;
    const bool fileLoaded = fromFile.Load(path);
    const std::string fileModel = dump(fromFile);
    lookUp(fromFile);

    // An empty buffer is refused while an empty file loads, and a NUL byte ends only the buffer.
    if (!text.empty() && text.find('\0') == std::string::npos) {
        check(bufferLoaded == fileLoaded, "buffer and file loads of the same text agree");
        check(bufferModel == fileModel, "buffer and file loads of the same text build the same model");
    }
    return 0;
}

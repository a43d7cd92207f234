// The catalogue on hostile files: load through the entry points the program calls, look up every
// text id the windows use, and format each text every way the windows do into exact-size buffers.
#include "fuzzsupport.h"

#include "multilang/multilang.h"
#include "multilang/wxmultilang.h"
#include "text/boundedformat.h"

#include <climits>
#include <cstring>
#include <set>
#include <vector>

using tokenprompt::fuzz::check;

namespace {

// Every id that a window looks up.
constexpr unsigned long kTextIds[] = {
    1015,  2013,  2022,  10006, 10007, 20001, 20002, 20005, 20006, 20009, 30008,
    30009, 30010, 30019, 30036, 30038, 30039, 30040, 30041, 30042, 30043, 30065,
    30069, 30071, 30073, 30077, 30078, 30080, 30081, 31002, 31006, 31010, 33035,
};

// The buffer sizes of the windows, and small ones that cut every text.
constexpr std::size_t kLargestBuffer = 2048;
constexpr std::size_t kBufferSizes[] = {kLargestBuffer, 1024, 128, 7, 1};

// Runs one fill of a fresh zero-filled heap buffer of exactly size bytes, as the windows' buffers are,
// so any write past its end is caught; checks that the text is terminated and its length returned.
template <typename Fill> void checkFill(std::size_t size, Fill fill)
{
    std::vector<char> out(size, '\0');
    const std::size_t length = fill(out.data());
    check(length < size, "the text leaves room for its terminator");
    check(std::strlen(out.data()) == length, "the returned length is the text's length");
    static const char zeros[kLargestBuffer] = {};
    check(std::memcmp(out.data() + length, zeros, size - length) == 0, "nothing but zeros follows the text");
}

// Copies and formats text every way the windows do, with the ints they pass and the extremes of int.
void formatEveryWay(const std::string& text)
{
    using tokenprompt::formatBounded;
    for (std::size_t size : kBufferSizes) {
        checkFill(size, [&](char* out) { return tokenprompt::copyBounded(out, size, text); });
        checkFill(size, [&](char* out) { return formatBounded(out, size, text, "fallback"); });
        checkFill(size, [&](char* out) { return formatBounded(out, size, text, "fallback %d", 1); });
        checkFill(size, [&](char* out) { return formatBounded(out, size, text, "fallback %d", INT_MIN); });
        checkFill(size, [&](char* out) { return formatBounded(out, size, text, "fallback %d-%d", 6, 20); });
        checkFill(size, [&](char* out) {
            return formatBounded(out, size, text, "fallback %d-%d", INT_MAX, INT_MIN);
        });
    }
}

std::vector<std::string> lookUpEveryText()
{
    std::vector<std::string> texts;
    std::set<std::string> formatted; // absent ids all give the same default: format it once
    for (unsigned long id : kTextIds) {
        texts.push_back(__(id, "default %d"));
        if (formatted.insert(texts.back()).second)
            formatEveryWay(texts.back());
    }
    texts.push_back(___("30040", "default"));
    texts.push_back(ostra::ml_getLanguageName() + ostra::ml_getFontFaceName());
    texts.push_back(std::to_string(ostra::ml_getCodePage()) + " " +
                    std::to_string(ostra::ml_getFontHeight()));
    return texts;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wx_ml_setPath(tokenprompt::fuzz::scratchPath(""));
    wx_ml_setPrefix("vamlo");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    formatEveryWay(text); // the raw bytes as a template, NUL bytes and all

    static const std::string path = tokenprompt::fuzz::scratchPath("vamlo_2052.lng");
    tokenprompt::fuzz::writeScratchFile(path, data, size);
    const bool fileLoaded = wx_ml_setCodePage(2052);
    const std::vector<std::string> fromFile = lookUpEveryText();

    const bool bufferLoaded = ostra::ml_loadData(text.c_str());
    const std::vector<std::string> fromBuffer = lookUpEveryText();

    if (!text.empty() && text.find('\0') == std::string::npos) {
        check(fileLoaded == bufferLoaded, "file and buffer catalogues of the same text agree");
        check(fromFile == fromBuffer, "file and buffer catalogues give the same texts");
    }
    return 0;
}

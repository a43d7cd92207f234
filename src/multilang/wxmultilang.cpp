// Global entry points of the language catalogue, cutting every text at its first NUL byte.
#include "multilang/wxmultilang.h"

#include "multilang/multilang.h"

namespace {

std::string cutAtNul(const std::string& text)
{
    return text.substr(0, text.find('\0'));
}

} // namespace

void wx_ml_setPath(const std::string& directory)
{
    ostra::ml_setPath(cutAtNul(directory));
}

void wx_ml_setPrefix(const std::string& prefix)
{
    ostra::ml_setPrefix(cutAtNul(prefix));
}

bool wx_ml_setCodePage(unsigned long codePage)
{
    return ostra::ml_setCodePage(codePage);
}

std::string __(unsigned long id, const char* defaultText)
{
    return cutAtNul(ostra::__(id, defaultText));
}

std::string ___(const std::string& key, const char* defaultText)
{
    return cutAtNul(ostra::___(cutAtNul(key), defaultText));
}

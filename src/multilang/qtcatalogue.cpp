// The catalogue's texts as the windows show them.
#include "multilang/qtcatalogue.h"

#include "multilang/wxmultilang.h"

namespace tokenprompt {

QString catalogueText(unsigned long id, const char* defaultText)
{
    return QString::fromStdString(__(id, defaultText));
}

} // namespace tokenprompt

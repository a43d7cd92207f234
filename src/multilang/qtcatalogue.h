// The catalogue's texts as the windows show them.
#pragma once

#include <QString>

namespace tokenprompt {

// The catalogue text for a numeric text id, or the default text when there is none, as a QString
// (catalogue texts are UTF-8). Every window takes its catalogue texts through this.
QString catalogueText(unsigned long id, const char* defaultText);

} // namespace tokenprompt

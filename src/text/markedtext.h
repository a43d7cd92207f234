// A text from the middleware as a surface shows it in plain text: every character that draws nothing,
// moves or reorders the text around it, or ends a line, as a visible mark. The one marking of the
// transaction view's fields and the PIN dialogs' caller texts.
#pragma once

#include <QString>

namespace tokenprompt {

// The text with every character that isMarkedAfter (text/fieldcharacters.h) names (a control such as
// NUL, tab, CR or LF, a format or ignorable character such as a bidirectional control, a combining
// mark on a digit) as a visible mark "[U+XXXX]", and every run of two or more blanks as one mark that
// counts them, "[U+0020×n]".
QString markedField(const QString& text);

} // namespace tokenprompt

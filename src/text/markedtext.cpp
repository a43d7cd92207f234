// A text from the middleware as a surface shows it in plain text, hidden characters marked.
#include "text/markedtext.h"

#include "text/fieldcharacters.h"

namespace tokenprompt {

// Walks the text by code point, not UTF-16 unit, so that isMarkedAfter sees whole characters; an
// unpaired surrogate is tested by its own value.
QString markedField(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    char32_t before = 0;
    bool beforeMarked = false;
    const int size = static_cast<int>(text.size());
    for (int i = 0; i < size; ++i) {
        char32_t c = text.at(i).unicode();
        int width = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        // Three blanks before "b" give one "[U+0020×3]"; i then moves by run - 1 and the loop's
        // own step lands on "b".
        if (c == U' ' && i + 1 < size && startsBlankRun(c, text.at(i + 1).unicode())) {
            int run = 1;
            while (i + run < size && text.at(i + run) == QLatin1Char(' '))
                ++run;
            shown += QStringLiteral("[U+0020\u00D7%1]").arg(run);
            before = U' ';
            beforeMarked = true;
            i += run - 1;
            continue;
        }
        // The argument still describes the previous character, the result this one, so a combining
        // mark after a marked one is marked too.
        beforeMarked = isMarkedAfter(before, c, beforeMarked);
        // Padded to at least four digits: a tab becomes "[U+0009]", U+1D7CF keeps five.
        if (beforeMarked)
            shown += QStringLiteral("[U+") +
                     QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, QLatin1Char('0')) +
                     QLatin1Char(']');
        else
            shown += text.mid(i, width);
        before = c;
        i += width - 1;
    }
    return shown;
}

} // namespace tokenprompt

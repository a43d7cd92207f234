// Texts that may be markup, brought into a shape that lays out quickly and shows what they say.
#include "text/boundedrichtext.h"

#include "text/compiledinresources.h"

#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QUrl>
#include <QVector>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace tokenprompt {
namespace {

// A QChar object rather than a character literal, because take() builds a one-character view on
// its address.
const QChar kEllipsis(0x2026);

// These characters draw nothing themselves but steer the direction in which their neighbours are
// laid out, so a text can read differently from the order it is stored in. They are listed by
// value, so the answer does not depend on the Unicode tables of the Qt in use.
bool isBidiControl(char32_t ucs)
{
    return ucs == 0x061C || ucs == 0x200E || ucs == 0x200F || (ucs >= 0x202A && ucs <= 0x202E) ||
           (ucs >= 0x2066 && ucs <= 0x2069);
}

// Default-ignorable characters that are not format characters: they draw nothing either.
bool isOtherIgnorable(char32_t ucs)
{
    // The variation selectors U+FE00 to U+FE0F count here too, so a heart followed by U+FE0F is
    // shown as the heart and then "[U+FE0F]" when controls are made visible.
    return ucs == 0x034F || ucs == 0x115F || ucs == 0x1160 || ucs == 0x17B4 || ucs == 0x17B5 ||
           (ucs >= 0x180B && ucs <= 0x180F) || (ucs >= 0x2060 && ucs <= 0x206F) || ucs == 0x3164 ||
           (ucs >= 0xFE00 && ucs <= 0xFE0F) || ucs == 0xFFA0 || (ucs >= 0xFFF0 && ucs <= 0xFFF8) ||
           (ucs >= 0xE0000 && ucs <= 0xE0FFF);
}

bool isHiddenControl(char32_t ucs)
{
    // Tab, line feed and carriage return belong to the control category as well, but they are
    // ordinary spacing and must not turn into marks.
    if (ucs == '\t' || ucs == '\n' || ucs == '\r')
        return false;
    const QChar::Category category = QChar::category(ucs);
    return category == QChar::Other_Control || category == QChar::Other_Format || isBidiControl(ucs) ||
           isOtherIgnorable(ucs);
}

// Pads to at least four hexadecimal digits and lets longer values keep theirs: 0x7 gives
// "[U+0007]", 0x202E gives "[U+202E]" and 0xE0001 gives "[U+E0001]".
QString visibleMark(char32_t ucs)
{
    return QStringLiteral("[U+") +
           QString::number(static_cast<uint>(ucs), 16).toUpper().rightJustified(4, QLatin1Char('0')) +
           QLatin1Char(']');
}

// Qt 5 counts in int and Qt 6 in qsizetype; the limits and positions compared with the result are
// int.
int sizeOf(const QString& text)
{
    return static_cast<int>(text.size());
}

// The longest prefix of at most limit units that ends at a grapheme boundary.
int graphemePrefix(const QString& text, int limit)
{
    // A text that fits is taken whole. elidedText() and take() rely on this: a result shorter than
    // the text is their sign that something was cut.
    if (sizeOf(text) <= limit)
        return sizeOf(text);
    // Whether a boundary lies at limit depends on the characters before it and the one after it.
    const QString head = text.left(limit + 2);
    // The two extra units hold the character after the limit even when it is a surrogate pair, and
    // looking at the head alone keeps the cost tied to the limit, not to the text's length.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, head);
    graphemes.setPosition(limit);
    if (graphemes.isAtBoundary())
        return limit;
    // With "ab", a combining accent and "c" at limit 2, position 2 lies between "b" and its
    // accent, so the cut moves back to 1 and "b" goes with its accent. The finder answers -1 when
    // there is no earlier boundary, which becomes 0.
    return std::max(0, static_cast<int>(graphemes.toPreviousBoundary()));
}

bool isAsciiLetter(QChar ch)
{
    return (ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) ||
           (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'));
}

bool isAsciiDigit(QChar ch)
{
    return ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
}

// The named character references that are decoded; any other is shown as written.
struct NamedReference
{
    const char* name;
    // One UTF-16 unit, so a name for a character outside the Basic Multilingual Plane cannot be
    // added to the table as it stands.
    char16_t character;
};
const NamedReference kNamedReferences[] = {
    {"amp", u'&'},         {"lt", u'<'},          {"gt", u'>'},         {"quot", u'"'},
    {"apos", u'\''},       {"nbsp", u'\u00A0'},   {"copy", u'\u00A9'},  {"reg", u'\u00AE'},
    {"trade", u'\u2122'},  {"hellip", u'\u2026'}, {"mdash", u'\u2014'}, {"ndash", u'\u2013'},
    {"middot", u'\u00B7'}, {"laquo", u'\u00AB'},  {"raquo", u'\u00BB'}, {"yen", u'\u00A5'},
    {"euro", u'\u20AC'},   {"pound", u'\u00A3'},  {"times", u'\u00D7'}, {"deg", u'\u00B0'},
};

// Not QString::fromUcs4, which drops a byte order mark at the start.
void appendCodePoint(QString& text, char32_t ucs)
{
    // A code point above 0xFFFF takes two UTF-16 units: 0x1F600 is appended as 0xD83D and 0xDE00.
    // The caller has already replaced values above 0x10FFFF and lone surrogates.
    if (QChar::requiresSurrogates(ucs)) {
        text += QChar(QChar::highSurrogate(ucs));
        text += QChar(QChar::lowSurrogate(ucs));
    } else {
        text += QChar(static_cast<char16_t>(ucs));
    }
}

// Decodes character references (&amp; &#38; &#x26; and the names above); others stay as written.
QString decodeReferences(QStringView raw)
{
    QString text;
    text.reserve(static_cast<int>(raw.size()));
    const auto size = raw.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar ch = raw[i];
        if (ch != QLatin1Char('&')) {
            text += ch;
            continue;
        }
        const qsizetype semicolon = raw.indexOf(QLatin1Char(';'), i + 1);
        // At most 11 characters may stand between the ampersand and the semicolon. With no
        // semicolon that near, the ampersand is plain text, and reading goes on with the character
        // right after it.
        if (semicolon < 0 || semicolon - i > 12) {
            text += ch;
            continue;
        }
        const QStringView name = raw.mid(i + 1, semicolon - i - 1);
        bool decoded = false;
        if (name.size() > 1 && name[0] == QLatin1Char('#')) {
            const bool hex = name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X');
            const QStringView digits = name.mid(hex ? 2 : 1);
            bool ok = false;
            const uint ucs = digits.toString().toUInt(&ok, hex ? 16 : 10);
            // toUInt accepts a leading sign, which a character reference cannot have. A number too
            // large for it, such as &#4294967296;, clears ok and stays as written, whereas
            // &#1114112; converts, lies just past Unicode and becomes U+FFFD.
            if (ok && !digits.isEmpty() && digits[0] != QLatin1Char('+') && digits[0] != QLatin1Char('-')) {
                // NUL, surrogates and values outside Unicode stand as the replacement character.
                const char32_t valid =
                    ucs == 0 || (ucs >= 0xD800 && ucs <= 0xDFFF) || ucs > 0x10FFFF ? 0xFFFD : ucs;
                appendCodePoint(text, valid);
                decoded = true;
            }
        } else {
            for (const NamedReference& reference : kNamedReferences) {
                // The comparison is case-sensitive, so "&lt;" is decoded and "&LT;" stays as
                // written.
                if (name == QLatin1String(reference.name)) {
                    text += QChar(reference.character);
                    decoded = true;
                    break;
                }
            }
        }
        // Going on after the semicolon means that decoded output is not decoded again: "&amp;lt;"
        // gives the text "&lt;", not "<".
        if (decoded)
            i = semicolon;
        else
            text += ch;
    }
    return text;
}

// Decides what addTag() does with a tag. An element missing from kElements loses its tags but
// keeps its content: "<font>hi</font>" leaves "hi".
enum class Kind
{
    Block,       // kept, nests
    Inline,      // kept, nests
    Break,       // br and hr: kept, no content
    Image,       // kept with a compiled-in source
    Line,        // dropped; its start and end begin a new line (tables, rows, definition lists, ...)
    Cell,        // dropped; its start is a blank (table cells)
    DropContent, // dropped with everything up to its end tag
};

struct Element
{
    const char* name;
    Kind kind;
};

// Names are in lower case, as addTag() lowers a tag's name before the search. A Block or Inline
// entry stays open until an end tag or an enclosing end closes it, so an element without content
// needs another kind.
const Element kElements[] = {
    {"p", Kind::Block},
    {"div", Kind::Block},
    {"center", Kind::Block},
    {"h1", Kind::Block},
    {"h2", Kind::Block},
    {"h3", Kind::Block},
    {"h4", Kind::Block},
    {"h5", Kind::Block},
    {"h6", Kind::Block},
    {"pre", Kind::Block},
    {"blockquote", Kind::Block},
    {"ul", Kind::Block},
    {"ol", Kind::Block},
    {"li", Kind::Block},
    {"b", Kind::Inline},
    {"strong", Kind::Inline},
    {"i", Kind::Inline},
    {"em", Kind::Inline},
    {"u", Kind::Inline},
    {"s", Kind::Inline},
    {"strike", Kind::Inline},
    {"sub", Kind::Inline},
    {"sup", Kind::Inline},
    {"small", Kind::Inline},
    {"big", Kind::Inline},
    {"span", Kind::Inline},
    {"code", Kind::Inline},
    {"tt", Kind::Inline},
    {"br", Kind::Break},
    {"hr", Kind::Break},
    {"img", Kind::Image},
    {"table", Kind::Line},
    {"tr", Kind::Line},
    {"caption", Kind::Line},
    {"thead", Kind::Line},
    {"tbody", Kind::Line},
    {"tfoot", Kind::Line},
    {"dl", Kind::Line},
    {"dt", Kind::Line},
    {"dd", Kind::Line},
    {"address", Kind::Line},
    {"td", Kind::Cell},
    {"th", Kind::Cell},
    {"head", Kind::DropContent},
    {"title", Kind::DropContent},
    {"style", Kind::DropContent},
    {"script", Kind::DropContent},
};

// The result points into kElements, so two tags of the same name give the same pointer.
// BoundedMarkup relies on this when it compares open elements by address.
const Element* findElement(const QString& name)
{
    const auto found =
        std::find_if(std::begin(kElements), std::end(kElements),
                     [&name](const Element& element) { return name == QLatin1String(element.name); });
    return found == std::end(kElements) ? nullptr : found;
}

struct Attribute
{
    QString name;
    QString value;
};

// The attributes of a tag's inside after its name, names in lower case, values decoded.
QVector<Attribute> parseAttributes(QStringView inside)
{
    QVector<Attribute> attributes;
    const auto size = inside.size();
    qsizetype i = 0;
    while (i < size) {
        while (i < size && (inside[i].isSpace() || inside[i] == QLatin1Char('/')))
            ++i;
        const qsizetype nameStart = i;
        while (i < size && !inside[i].isSpace() && inside[i] != QLatin1Char('=') &&
               inside[i] != QLatin1Char('/'))
            ++i;
        Attribute attribute{inside.mid(nameStart, i - nameStart).toString().toLower(), QString()};
        while (i < size && inside[i].isSpace())
            ++i;
        if (i < size && inside[i] == QLatin1Char('=')) {
            ++i;
            while (i < size && inside[i].isSpace())
                ++i;
            qsizetype valueStart = i;
            qsizetype valueEnd = i;
            if (i < size && (inside[i] == QLatin1Char('"') || inside[i] == QLatin1Char('\''))) {
                const QChar quote = inside[i];
                valueStart = i + 1;
                valueEnd = inside.indexOf(quote, valueStart);
                // A quote that is not closed takes the rest of the tag as its value.
                if (valueEnd < 0)
                    valueEnd = size;
                i = std::min(size, valueEnd + 1);
            } else {
                // An unquoted value ends at white space only: slashes belong to it, as paths
                // contain them.
                while (i < size && !inside[i].isSpace())
                    ++i;
                valueEnd = i;
            }
            attribute.value = decodeReferences(inside.mid(valueStart, valueEnd - valueStart));
        }
        // The name is empty after trailing blanks or a slash, as in "<br />", and before a stray
        // "=".
        if (!attribute.name.isEmpty())
            attributes.append(attribute);
    }
    return attributes;
}

// A side of an image: 1 to kImageSideLimit pixels; nothing for anything else.
QString imageSide(const QString& value)
{
    bool ok = false;
    // Nine characters cannot overflow an int, so a longer value is refused before conversion. "20"
    // stays "20", a number above the limit is lowered to it, and "20%", "0" and "-5" give nothing.
    const int side = value.size() <= 9 ? value.toInt(&ok) : 0;
    return ok && side > 0 ? QString::number(std::min(side, kImageSideLimit)) : QString();
}

QString attributeMarkup(const QString& name, const QString& value)
{
    // The value was decoded on parsing and may hold quotes or angle brackets again; escaping keeps
    // it from ending its own quotes and adding attributes or tags.
    return QLatin1Char(' ') + name + QStringLiteral("=\"") + value.toHtmlEscaped() + QLatin1Char('"');
}

// The attributes an element keeps, as markup.
QString keptAttributes(const Element& element, const QVector<Attribute>& attributes)
{
    QString kept;
    for (const Attribute& attribute : attributes) {
        if (element.kind == Kind::Image) {
            if (attribute.name == QLatin1String("src") &&
                CompiledInResources::isCompiledIn(QUrl(attribute.value)))
                kept += attributeMarkup(attribute.name, attribute.value);
            else if (attribute.name == QLatin1String("width") || attribute.name == QLatin1String("height")) {
                const QString side = imageSide(attribute.value);
                if (!side.isEmpty())
                    kept += attributeMarkup(attribute.name, side);
            }
        } else if (element.kind == Kind::Block && attribute.name == QLatin1String("align")) {
            const QString alignment = attribute.value.trimmed().toLower();
            for (const char* allowed : {"left", "right", "center", "justify"}) {
                if (alignment == QLatin1String(allowed))
                    kept += attributeMarkup(attribute.name, alignment);
            }
        }
    }
    return kept;
}

// Rewrites markup in one pass: take() cuts the input and splits it at "<", addText() writes what
// lies between tags, and skipTag() and addTag() decide on each tag. Nothing from the input reaches
// m_out unescaped except through the element table and the attribute filter. The state is not
// reset, so an object serves for one take().
class BoundedMarkup
{
public:
    explicit BoundedMarkup(HiddenControls controls) : m_controls(controls) {}

    QString take(const QString& markup)
    {
        // The limit counts the source's units, tags and references included, before anything is
        // parsed, which bounds the work for a huge input.
        const int length = graphemePrefix(markup, kShownTextLimit);
        const QStringView in = QStringView(markup).left(length);
        const auto size = in.size();
        qsizetype i = 0;
        while (i < size) {
            const qsizetype open = in.indexOf(QLatin1Char('<'), i);
            if (open < 0) {
                addText(in.mid(i));
                break;
            }
            addText(in.mid(i, open - i));
            i = skipTag(in, open);
        }
        // Goes through addText() so that a pending line break or cell blank comes before the
        // ellipsis as before other text.
        if (length < sizeOf(markup))
            addText(QStringView(&kEllipsis, 1));
        // Closes what lacks an end tag, whether the source omitted it or the cut removed it, so
        // the result is balanced.
        while (!m_open.isEmpty())
            closeTop();
        // With the qt element around it, Qt recognises the result as rich text even when no other
        // tag was kept; otherwise escapes such as "&lt;" could be shown literally.
        return QStringLiteral("<qt>") + m_out + QStringLiteral("</qt>");
    }

private:
    // Handles the tag (or comment, or lone '<') that starts at open; returns where reading goes on.
    qsizetype skipTag(QStringView in, qsizetype open)
    {
        const auto size = in.size();
        if (in.mid(open).startsWith(QLatin1String("<!--"))) {
            // A comment that is not closed swallows the rest of the input.
            const qsizetype end = in.indexOf(QLatin1String("-->"), open + 4);
            return end < 0 ? size : end + 3;
        }
        // For a "<" at the very end this is the null character, which passes none of the tests
        // below, so the "<" is shown as text. In "3 < 4" the blank after it has the same effect.
        const QChar next = open + 1 < size ? in[open + 1] : QChar();
        if (!isAsciiLetter(next) && next != QLatin1Char('/') && next != QLatin1Char('!') &&
            next != QLatin1Char('?')) {
            addText(in.mid(open, 1)); // a '<' that starts no tag is text
            return open + 1;
        }
        const qsizetype close = tagEnd(in, open + 1);
        if (close < 0)
            return size; // an unfinished tag at the end is dropped
        const QString dropUntil = addTag(in.mid(open + 1, close - open - 1));
        if (dropUntil.isEmpty())
            return close + 1;
        const qsizetype end = in.indexOf(QStringLiteral("</") + dropUntil, close + 1, Qt::CaseInsensitive);
        // Stops at the end tag instead of after it: take() then reads it as a tag of its own, and
        // addTag() ignores it.
        return end < 0 ? size : end;
    }

    // The '>' that ends a tag whose inside starts at from, outside quoted values; -1 when none.
    static qsizetype tagEnd(QStringView in, qsizetype from)
    {
        QChar quote;
        for (qsizetype i = from; i < in.size(); ++i) {
            const QChar ch = in[i];
            if (!quote.isNull()) {
                if (ch == quote)
                    quote = QChar();
            } else if ((ch == QLatin1Char('"') || ch == QLatin1Char('\'')) && i > from &&
                       in[i - 1] == QLatin1Char('=')) {
                quote = ch;
            } else if (ch == QLatin1Char('>')) {
                return i;
            }
        }
        return -1;
    }

    // Adds what the tag keeps; returns the name of an element whose content is dropped, if it is one.
    QString addTag(QStringView inside)
    {
        if (inside.startsWith(QLatin1Char('!')) || inside.startsWith(QLatin1Char('?')))
            return {}; // declarations and processing instructions
        const bool closing = inside.startsWith(QLatin1Char('/'));
        qsizetype nameEnd = closing ? 1 : 0;
        while (nameEnd < inside.size() && (isAsciiLetter(inside[nameEnd]) || isAsciiDigit(inside[nameEnd])))
            ++nameEnd;
        const QString name = inside.mid(closing ? 1 : 0, nameEnd - (closing ? 1 : 0)).toString().toLower();
        // For "</>" the name is empty, which matches no element, so the tag is dropped.
        const Element* element = findElement(name);
        if (!element)
            return {};
        switch (element->kind) {
        case Kind::Block:
        case Kind::Inline:
            if (closing)
                closeElement(*element);
            else
                openElement(*element, keptAttributes(*element, parseAttributes(inside.mid(nameEnd))));
            return {};
        case Kind::Break:
            if (!closing)
                addEmptyElement(*element, QString());
            return {};
        case Kind::Image: {
            const QString attributes = keptAttributes(*element, parseAttributes(inside.mid(nameEnd)));
            // An image without a compiled-in source would only hold a place.
            if (!closing && attributes.contains(QLatin1String(" src=")))
                addEmptyElement(*element, attributes);
            return {};
        }
        case Kind::Line:
            // The break goes in before what follows, so a table at the end adds no empty line.
            m_breakPending = !m_lineStart;
            return {};
        case Kind::Cell:
            // A blank between cells of a row, put in before the next cell's text.
            m_blankPending = !closing && !m_lineStart;
            return {};
        case Kind::DropContent:
            return closing ? QString() : name;
        }
        return {};
    }

    // Start tags, images and breaks, pending ones included, count against one limit; end tags do
    // not, so what was opened can still be closed. Past the limit the text goes on without new
    // tags.
    bool roomForTag() const { return m_tags < kElementLimit; }

    void addPendingBreak()
    {
        // The lookup is dereferenced unchecked, so "br" must stay in kElements.
        if (m_breakPending)
            addEmptyElement(*findElement(QStringLiteral("br")), QString());
        m_breakPending = false;
    }

    void openElement(const Element& element, const QString& attributes)
    {
        // A paragraph or list item ends the one it starts in.
        if (!m_open.isEmpty() && m_open.last() == &element &&
            (std::strcmp(element.name, "p") == 0 || std::strcmp(element.name, "li") == 0))
            closeTop();
        // A block begins a line by itself, and a break before it would add an empty one. An inline
        // element does not, so the break is written first and stands outside it.
        if (element.kind == Kind::Block)
            m_breakPending = false;
        else
            addPendingBreak();
        // Only the tag is given up here; the element's text still follows, inside whatever is
        // open.
        if (m_open.size() >= kNestingLimit || !roomForTag())
            return;
        ++m_tags;
        m_out += QLatin1Char('<') + QLatin1String(element.name) + attributes + QLatin1Char('>');
        m_open.append(&element);
        if (element.kind == Kind::Block)
            m_lineStart = true;
    }

    void closeElement(const Element& element)
    {
        if (!m_open.contains(&element))
            return; // never opened, or dropped
        // Closes the inner elements first, which mends crossed tags: "<b><i>x</b></i>" becomes
        // "<b><i>x</i></b>", and the later "</i>" finds nothing open and is ignored.
        while (m_open.last() != &element)
            closeTop();
        closeTop();
    }

    void closeTop()
    {
        const Element* element = m_open.takeLast();
        m_out += QStringLiteral("</") + QLatin1String(element->name) + QLatin1Char('>');
        // What follows a closed block starts on a new line anyway, so a break still pending is
        // dropped.
        if (element->kind == Kind::Block) {
            m_lineStart = true;
            m_breakPending = false;
        }
    }

    void addEmptyElement(const Element& element, const QString& attributes)
    {
        // An image stands in the line like text, so it needs the pending break before it; br and
        // hr end the line themselves and take the break's place.
        if (element.kind == Kind::Image)
            addPendingBreak();
        else
            m_breakPending = false;
        if (!roomForTag())
            return;
        ++m_tags;
        m_out += QLatin1Char('<') + QLatin1String(element.name) + attributes + QLatin1Char('>');
        // After br or hr the next table row needs no further break; after an image it does.
        m_lineStart = element.kind == Kind::Break;
    }

    void addText(QStringView raw)
    {
        if (raw.isEmpty())
            return;
        // Decoding comes before marking, so a control written as a reference, such as "&#x202E;",
        // is marked too.
        QString text = decodeReferences(raw);
        if (m_controls == HiddenControls::Show)
            text = withVisibleControls(text);
        // White space alone, such as the line feeds between table rows, is written out but leaves
        // the pending break and blank waiting for real content.
        if (!text.trimmed().isEmpty()) {
            addPendingBreak();
            if (m_blankPending && !m_lineStart)
                m_out += QLatin1Char(' ');
            m_blankPending = false;
            m_lineStart = false;
        }
        // Escaping again keeps decoded text from becoming markup: "&lt;b&gt;" is shown as "<b>"
        // and does not start bold type.
        m_out += text.toHtmlEscaped();
    }

    HiddenControls m_controls;
    QString m_out;
    // The elements written to m_out and not yet closed, outermost first.
    QVector<const Element*> m_open;
    int m_tags = 0;
    // True while nothing is on the current line; it starts out true so that a table at the very
    // beginning adds no break.
    bool m_lineStart = true;
    bool m_breakPending = false;
    bool m_blankPending = false;
};

} // namespace

QString boundedRichText(const QString& markup, HiddenControls controls)
{
    return BoundedMarkup(controls).take(markup);
}

bool startsWithMarkup(const QString& text)
{
    const auto start = std::find_if(text.cbegin(), text.cend(), [](QChar ch) { return !ch.isSpace(); });
    return start != text.cend() && *start == QLatin1Char('<') && Qt::mightBeRichText(text);
}

QString boundedShownText(const QString& text, HiddenControls controls)
{
    // Qt's check is a quick guess from the start of the text, so markup that only appears after
    // the first line is treated as plain text and its tags are shown as written.
    return Qt::mightBeRichText(text) ? boundedRichText(text, controls) : boundedPlainText(text, controls);
}

QString boundedPlainText(const QString& text, HiddenControls controls)
{
    // Cutting comes before marking, so no mark is cut in two, but the result can exceed the limit:
    // one hidden unit such as U+202E becomes the eight characters of "[U+202E]".
    const QString bounded = elidedText(text, kShownTextLimit);
    return controls == HiddenControls::Show ? withVisibleControls(bounded) : bounded;
}

QString withVisibleControls(const QString& text)
{
    QString shown;
    bool marked = false;
    const int size = sizeOf(text);
    for (int i = 0; i < size; ++i) {
        char32_t ucs = text.at(i).unicode();
        int width = 1;
        // A surrogate without its partner is looked at as a single unit; it is not a hidden
        // control and is copied unchanged.
        if (QChar::isHighSurrogate(ucs) && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            ucs = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        if (isHiddenControl(ucs)) {
            // The copy starts at the first hidden character with what came before it, so a text
            // without any is returned as it is. "a", U+202E, "b" starts the copy as "a" at index 1
            // and ends as "a[U+202E]b".
            if (!marked)
                shown = text.left(i);
            marked = true;
            shown += visibleMark(ucs);
        } else if (marked) {
            shown += text.mid(i, width);
        }
        i += width - 1;
    }
    return marked ? shown : text;
}

QString elidedText(const QString& text, int limit)
{
    const int length = graphemePrefix(text, limit);
    // The ellipsis comes on top of the limit, so a cut text may have limit + 1 units.
    return length == sizeOf(text) ? text : text.left(length) + kEllipsis;
}

} // namespace tokenprompt

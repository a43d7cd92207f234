// Texts that may be markup, brought into a shape that lays out quickly and shows what they say.
#pragma once

#include <QString>

namespace tokenprompt {

// How hidden format characters (bidirectional controls, zero-width characters, ...) are shown.
enum class HiddenControls
{
    Keep, // as they are: the program's own installed texts
    Show, // as visible marks: texts that the middleware or a bank server supplies
};

// Rich text is laid out by a layout whose cost grows steeply with nested tables and deep nesting,
// so a few hundred bytes of markup can keep a window from showing for minutes. Only this subset of
// markup is kept; every other tag is dropped and its text kept (the text of head, title, style and
// script is dropped too):
//   blocks:  p div center h1-h6 pre blockquote ul ol li, and br hr (no attributes but align)
//   inline:  b strong i em u s strike sub sup small big span code tt (no attributes)
//   images:  img with a compiled-in src (":/..." or "qrc:"), width and height up to kImageSideLimit
// Elements nest at most kNestingLimit deep, at most kElementLimit tags are kept, and at most
// kShownTextLimit characters of the markup are read (the rest is replaced by an ellipsis).
inline constexpr int kNestingLimit = 8;
inline constexpr int kElementLimit = 256;
inline constexpr int kShownTextLimit = 16 * 1024;
inline constexpr int kImageSideLimit = 512;

// The markup of the bounded subset for markup: it is well formed, every text in it escaped, and it
// starts with a tag that Qt::mightBeRichText recognises, so a surface that detects rich text still
// reads it as rich text.
QString boundedRichText(const QString& markup, HiddenControls controls);

// The plain text cut at kShownTextLimit characters (elidedText), with hidden controls shown where asked.
QString boundedPlainText(const QString& text, HiddenControls controls);

// Whether a text is read as markup: only when it starts, after blanks, with a tag that Qt's rich-text
// detection recognises. Qt itself looks for such a tag anywhere in the first line, so a plain
// "Pay <Li Na> 100.00 now" would lose "Li Na".
bool startsWithMarkup(const QString& text);

// What a surface that tells plain text from rich text by Qt::mightBeRichText should be given for
// text: bounded rich text for what it would read as rich text, otherwise boundedPlainText.
QString boundedShownText(const QString& text, HiddenControls controls);

// The text with every hidden format character replaced by a visible mark "[U+XXXX]": bidirectional
// embeddings, overrides, isolates and marks (U+202A-202E, U+2066-2069, U+200E, U+200F, U+061C),
// every other format character (zero-width spaces and joiners, word joiner, invisible operators,
// byte order mark, soft hyphen, tags, ...), the other default-ignorable characters (variation
// selectors, Hangul fillers, ...) and control characters other than tab, line feed and CR. Such a
// character draws nothing or rearranges the characters around it, so a text that holds one can
// look like another text.
QString withVisibleControls(const QString& text);

// The text cut to at most limit UTF-16 units at a grapheme boundary, followed by an ellipsis ("…")
// when anything was cut: no character, surrogate pair or combining sequence is ever split.
QString elidedText(const QString& text, int limit);

} // namespace tokenprompt

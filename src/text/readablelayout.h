// Keeps every part of a rich-text document readable inside the box that shows it.
#pragma once

#include <QSize>

class QTextDocument;

namespace tokenprompt {

// Even the bounded subset of markup can hide what a text says: nested small and sub make letters a
// few pixels tall, nested blockquotes and lists push the text into a sliver at one side, and an image
// may fill the box. Applied to a laid-out document:
// - no character is drawn smaller than kSmallestTextRatio of the document's own font (the size of
//   <small>); sub- and superscripts are drawn from a larger font where needed;
// - the margins and indentation of a block take at most kIndentRatio of the box's width, nesting
//   still shown by its steps;
// - an image fits the box (less the document's margins and its block's indentation), its aspect kept.
// box is the size of the area the document is drawn in.
inline constexpr double kSmallestTextRatio = 0.8;
inline constexpr double kIndentRatio = 1.0 / 3.0;
void keepReadable(QTextDocument* document, QSize box);

} // namespace tokenprompt

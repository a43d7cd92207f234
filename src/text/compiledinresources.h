// Rich text that may name the program's own compiled-in resources, and nothing else.
#pragma once

#include "text/boundedrichtext.h"

#include <QTextDocument>

class QLabel;
class QTextEdit;

namespace tokenprompt {

// Resolves the resources of the rich-text documents below it: a name under ":/" or "qrc:" is looked up
// among the compiled-in resources; any other name (a local file, a device, a FIFO, a data: URL) gives
// an empty stand-in and never touches the file system, so markup from the middleware cannot make a
// view read without limit or block.
class CompiledInResources : public QTextDocument
{
    Q_OBJECT

public:
    explicit CompiledInResources(QObject* parent);

    static bool isCompiledIn(const QUrl& name);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

// A document asks its parent document for every resource it does not hold: this gives the box's own
// document such a parent (owned by the box). Call it before the text is set.
void resolveOnlyCompiledIn(QTextEdit* box);
// Every text that a widget could read as rich text goes through these: rich text (as Qt detects it)
// is kept to the bounded subset of boundedRichText and resolves as above, plain text stays plain.
// Sets the label's text.
void setLabelText(QLabel* label, const QString& given, HiddenControls controls = HiddenControls::Keep);
// Sets the box's text: markup only when the text starts with a tag (startsWithMarkup), then kept
// readable in the box (keepReadable); otherwise every character as given. Call resolveOnlyCompiledIn
// on the box first.
void setBoxText(QTextEdit* box, const QString& text, HiddenControls controls = HiddenControls::Keep);
// Appends the text to the box as a paragraph of its own (QTextEdit::append).
void appendBoxText(QTextEdit* box, const QString& text, HiddenControls controls = HiddenControls::Keep);

} // namespace tokenprompt

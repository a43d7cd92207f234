// Rich text that may name the program's own compiled-in resources, and nothing else.
#include "text/compiledinresources.h"

#include "text/readablelayout.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QTextEdit>

namespace tokenprompt {

CompiledInResources::CompiledInResources(QObject* parent) : QTextDocument(parent) {}

namespace {

// ":/img/logo.png" for "qrc:/img/logo.png" and for ":/img/logo.png"; empty for every other name.
QString resourcePath(const QUrl& name)
{
    if (name.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + name.path();
    if (name.scheme().isEmpty() && name.path().startsWith(QLatin1String(":/")))
        return name.path();
    return {};
}

} // namespace

bool CompiledInResources::isCompiledIn(const QUrl& name)
{
    return !resourcePath(name).isEmpty();
}

QVariant CompiledInResources::loadResource(int type, const QUrl& name)
{
    // A path that starts with ':' is looked up among the compiled-in resources only.
    const QString path = resourcePath(name);
    QFile resource(path);
    const QByteArray bytes =
        !path.isEmpty() && resource.open(QIODevice::ReadOnly) ? resource.readAll() : QByteArray();
    // Never null, so that neither the document nor the image handler falls back on reading the name
    // as a file; a transparent pixel keeps the layout of an <img> with a given size.
    if (type == QTextDocument::ImageResource) {
        QImage image = QImage::fromData(bytes);
        if (image.isNull()) {
            image = QImage(1, 1, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
        }
        return image;
    }
    return bytes.isEmpty() ? QByteArray("") : bytes;
}

void resolveOnlyCompiledIn(QTextEdit* box)
{
    box->document()->setParent(new CompiledInResources(box));
}

void setLabelText(QLabel* label, const QString& given, HiddenControls controls)
{
    const QString text = label->textFormat() == Qt::RichText   ? boundedRichText(given, controls)
                         : label->textFormat() == Qt::AutoText ? boundedShownText(given, controls)
                                                               : boundedPlainText(given, controls);
    if (label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
        // A label makes its document for its first rich text and keeps it for later rich texts; the
        // markup is parsed (and style sheets it links are loaded) only once the text is set.
        label->setText(QStringLiteral("<p></p>"));
        for (QTextDocument* document : label->findChildren<QTextDocument*>()) {
            if (!qobject_cast<CompiledInResources*>(document) &&
                !qobject_cast<CompiledInResources*>(document->parent()))
                document->setParent(new CompiledInResources(label));
        }
    }
    label->setText(text);
}

void setBoxText(QTextEdit* box, const QString& text, HiddenControls controls)
{
    if (!startsWithMarkup(text)) {
        box->setPlainText(boundedPlainText(text, controls));
        return;
    }
    box->setHtml(boundedRichText(text, controls));
    // The area the text is drawn in, leaving room for a vertical scroll bar.
    const QRect area = box->contentsRect();
    keepReadable(box->document(),
                 QSize(area.width() - box->verticalScrollBar()->sizeHint().width(), area.height()));
}

void appendBoxText(QTextEdit* box, const QString& text, HiddenControls controls)
{
    box->append(boundedShownText(text, controls));
}

} // namespace tokenprompt

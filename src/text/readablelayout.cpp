// Keeps every part of a rich-text document readable inside the box that shows it.
#include "text/readablelayout.h"

#include <QFontInfo>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace tokenprompt {
namespace {

// A font sized in pixels reports a point size of -1. QFontInfo then gives the size in points, so
// that every size compared in enlargeSmallText is in the same unit.
qreal pointSizeOf(const QFont& font)
{
    return font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
}

bool isShifted(const QTextCharFormat& format)
{
    return format.verticalAlignment() == QTextCharFormat::AlignSubScript ||
           format.verticalAlignment() == QTextCharFormat::AlignSuperScript;
}

// Qt draws sub- and superscripts from two thirds of the font's whole point size, rounded down.
qreal drawnPointSize(qreal size, bool shifted)
{
    // A shifted 10-point font gives 10 * 2 / 3 = 6.67, drawn at 6; an unshifted one stays at 10.
    return shifted ? std::floor(qreal(std::lround(size)) * 2 / 3) : size;
}

// The smallest font size from which text of this kind is drawn at least smallest points tall.
qreal readableSize(qreal smallest, bool shifted)
{
    if (!shifted)
        return smallest;
    // Undoes the two thirds, but the rounding down can still leave the result short, so the loop
    // adds whole points until it is enough. For a smallest size of 7.2 it starts at 11, which is
    // drawn at 7, and ends at 12, which is drawn at 8.
    qreal size = std::ceil(smallest * 3 / 2);
    while (drawnPointSize(size, true) < smallest)
        ++size;
    return size;
}

// A fragment's new format, whole: a merged format cannot take a property away.
struct Range
{
    int position;
    int length;
    QTextCharFormat format;
};

// Applies changes collected beforehand, because setting a format can split or join fragments under
// an iterator that is still walking them. The collected positions stay valid from one change to
// the next: a new format neither adds nor removes characters.
void applyFormats(QTextDocument* document, const QVector<Range>& changes)
{
    for (const Range& change : changes) {
        QTextCursor cursor(document);
        cursor.setPosition(change.position);
        cursor.setPosition(change.position + change.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(change.format);
    }
}

void enlargeSmallText(QTextDocument* document)
{
    // With a default font of 10 points the limit is 8. Plain text of 7 points is raised to 8, and
    // a 10-point subscript, drawn at 6, gets a 12-point font, drawn at 8.
    const qreal smallest = pointSizeOf(document->defaultFont()) * kSmallestTextRatio;
    QVector<Range> changes;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // An image has no letters to enlarge; its size is settled in fitImages.
            if (format.isImageFormat())
                continue;
            const bool shifted = isShifted(format);
            if (drawnPointSize(pointSizeOf(format.font()), shifted) >= smallest)
                continue;
            QTextCharFormat larger = format;
            // An adjustment (<small>, the headings) would override the size given.
            larger.clearProperty(QTextFormat::FontSizeAdjustment);
            larger.setFontPointSize(readableSize(smallest, shifted));
            changes.append({fragment.position(), fragment.length(), larger});
        }
    }
    applyFormats(document, changes);
}

bool isRightToLeft(const QTextBlock& block)
{
    return block.textDirection() == Qt::RightToLeft;
}

// Margins and indentation of each block, together at most limit pixels wide. A list item keeps one
// step of list indentation for its bullet; every further step becomes margin, scaled like the rest.
void limitIndentation(QTextDocument* document, qreal limit)
{
    const qreal step = document->indentWidth();
    QSet<QTextList*> flattened;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        QTextList* list = block.textList();
        const int listSteps = list ? list->format().indent() : 0;
        // A list item is moved in by its block's own indent and by its list's indent, so both
        // count.
        const int steps = format.indent() + listSteps;
        // Negative values count as zero, so that a negative margin on one side cannot hide a large
        // one on the other from the total.
        const qreal left = std::max<qreal>(0, format.leftMargin());
        const qreal right = std::max<qreal>(0, format.rightMargin());
        const qreal first = std::max<qreal>(0, format.textIndent());
        const qreal total = left + right + first + steps * step;
        if (total <= limit)
            continue;
        const int keptSteps = listSteps > 0 ? 1 : 0;
        const qreal room = std::max<qreal>(0, limit - keptSteps * step);
        // Only what is left beside the bullet's step is scaled. With a limit of 100, a step of 40
        // and a list item at indent 3 without margins, the total is 120: the bullet keeps 40, room
        // is 60, and the scale is 60 / 80 = 0.75. The two further steps, 80 pixels, become a
        // margin of 60, which makes 100 with the bullet's step.
        const qreal scale = room / (total - keptSteps * step);
        const qreal stepsMargin = (steps - keptSteps) * step;
        // Indentation lies on the side where the block's lines start.
        const bool rightToLeft = isRightToLeft(block);
        format.setLeftMargin((left + (rightToLeft ? 0 : stepsMargin)) * scale);
        format.setRightMargin((right + (rightToLeft ? stepsMargin : 0)) * scale);
        // A negative text indent, a first line that hangs out to the side, is kept as it is: it
        // was counted as zero above and takes no room.
        format.setTextIndent(format.textIndent() > 0 ? first * scale : format.textIndent());
        // The block's own steps are part of the margin now; left in place they would move the text
        // in a second time.
        format.setIndent(0);
        QTextCursor(block).setBlockFormat(format);
        if (list && !flattened.contains(list)) {
            QTextListFormat listFormat = list->format();
            listFormat.setIndent(keptSteps);
            list->setFormat(listFormat);
            flattened.insert(list);
        }
    }
}

// The size at which the image would be drawn before fitting. Width and height given together are
// taken as they are, even if they distort the image. One alone sets the other by the image's
// proportions: a 200 by 100 image with a width of 50 becomes 50 by 25.
QSizeF naturalSize(QTextDocument* document, const QTextImageFormat& format)
{
    const QVariant resource = document->resource(QTextDocument::ImageResource, QUrl(format.name()));
    QSizeF size = resource.canConvert<QImage>() ? QSizeF(resource.value<QImage>().size())
                                                : QSizeF(resource.value<QPixmap>().size());
    // An image that cannot be loaded has an empty size; 1 by 1 keeps the divisions below, and
    // those in fitImages, away from zero.
    if (size.isEmpty())
        size = QSizeF(1, 1);
    const qreal width = format.width();
    const qreal height = format.height();
    if (width > 0 && height > 0)
        return {width, height};
    if (width > 0)
        return {width, width * size.height() / size.width()};
    if (height > 0)
        return {height * size.width() / size.height(), height};
    return size;
}

// Adds up the same parts as the total in limitIndentation, again with negative values as zero. It
// reads the formats as they are now, so it must run after that function to see the reduced
// indentation.
qreal blockInsets(const QTextBlock& block, qreal step)
{
    const QTextBlockFormat format = block.blockFormat();
    const int steps = format.indent() + (block.textList() ? block.textList()->format().indent() : 0);
    return std::max<qreal>(0, format.leftMargin()) + std::max<qreal>(0, format.rightMargin()) +
           std::max<qreal>(0, format.textIndent()) + steps * step;
}

void fitImages(QTextDocument* document, QSizeF area)
{
    QVector<Range> changes;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const qreal width = area.width() - blockInsets(block, document->indentWidth());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            const QSizeF size = naturalSize(document, image);
            // The 1 in the list means that an image is shrunk but not enlarged. In an area of 300
            // by 200, an image of 600 by 300 gets min(1, 0.5, 0.67) = 0.5 and becomes 300 by 150.
            // Indentation can use up the whole width, hence the lower bound of 1.
            const qreal scale =
                std::min({qreal(1), std::max<qreal>(1, width) / size.width(), area.height() / size.height()});
            // Rounding down keeps the result inside the area. At least 1 remains, since a 0 would
            // be taken for a size not given: a 1000 by 2 line scaled by 0.3 would otherwise get a
            // height of 0.
            image.setWidth(std::max<qreal>(1, std::floor(size.width() * scale)));
            image.setHeight(std::max<qreal>(1, std::floor(size.height() * scale)));
            changes.append({fragment.position(), fragment.length(), image});
        }
    }
    applyFormats(document, changes);
}

} // namespace

void keepReadable(QTextDocument* document, QSize box)
{
    enlargeSmallText(document);
    // Before fitImages, which gives each image the width its block's indentation leaves.
    limitIndentation(document, box.width() * kIndentRatio);
    const qreal margin = document->documentMargin();
    // The document's margin lies on both sides: a box of 300 by 200 with a margin of 4 leaves 292
    // by 192. A box smaller than its margins still counts as 1 pixel.
    fitImages(document, QSizeF(std::max<qreal>(1, box.width() - 2 * margin),
                               std::max<qreal>(1, box.height() - 2 * margin)));
    // What was changed here is not the user's to undo.
    document->clearUndoRedoStacks();
}

} // namespace tokenprompt

// The texts a caller gives one PIN dialog through the private channel: a prompt and an error line.
#include "pin/callertexts.h"

#include "text/boundedrichtext.h"
#include "text/markedtext.h"

#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QTextLayout>

#include <algorithm>

namespace tokenprompt {
namespace {

// Apart from the dialog's own texts at a glance, and never like the program's own hints (red, in the
// hint's place below the field): bold, dark grey, on a pale grey band in a frame that starts
// kErrorPadding pixels before the text (on either side).
constexpr int kErrorPadding = 4;
constexpr int kErrorBorder = 1;
const char kErrorStyle[] = "QLabel { color: #202020; background-color: #eeeeee; border: %2px solid #8a8a8a; "
                           "font-weight: bold; padding: %1px; }";
// Each caller text shows in at most this many lines, so that the dialog keeps within a small screen; the
// last one ends in an ellipsis, and the whole text is in the tooltip (and read to screen readers).
constexpr int kCallerTextLines = 3;

QString shown(const QString& text)
{
    return elidedText(markedField(text), kShownCallerTextUnits);
}

// The text broken into lines of at most width pixels: at word boundaries where it can, anywhere where
// one word is wider (256 letters without a blank). QLabel wraps at word boundaries only and would cut
// such a word off. Every line feed in the result is one of these breaks: the text's own are marks.
QString brokenToWidth(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

// The label shows text in at most kCallerTextLines lines of at most width pixels, or is hidden without
// one.
void fill(QLabel* label, const QString& text, const QFont& font, int width)
{
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QStringList lines =
        text.isEmpty() ? QStringList() : brokenToWidth(text, font, width).split(QLatin1Char('\n'));
    label->setToolTip(QString());
    if (lines.size() > kCallerTextLines) {
        // The lines are the text cut up: what the last one shown and those after it hold, elided.
        const QString rest = lines.mid(kCallerTextLines - 1).join(QString());
        lines = lines.mid(0, kCallerTextLines - 1);
        lines << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
        // Rich text that holds the caller's text escaped: a tooltip would take markup in it for its own.
        label->setToolTip(
            QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(text.toHtmlEscaped()));
    }
    label->setText(lines.join(QLatin1Char('\n')));
    label->setVisible(!text.isEmpty());
}

} // namespace

QString showCallerTexts(QDialog* dialog, QLabel* prompt, QLabel* error, const CallerTexts& texts)
{
    const QString shownPrompt = texts.prompt.isEmpty() ? QString() : shown(texts.prompt);
    const QString shownError = texts.error.isEmpty() ? QString() : shown(texts.error);
    // The labels span the dialog's layout; a few pixels to spare for rounding.
    const QMargins margins = dialog->layout()->contentsMargins();
    const int lineWidth = dialog->width() - margins.left() - margins.right() - 4;
    QFont bold = error->font();
    bold.setBold(true);
    fill(prompt, shownPrompt, prompt->font(), lineWidth);
    fill(error, shownError, bold, lineWidth - 2 * (kErrorPadding + kErrorBorder));
    error->setStyleSheet(QString::fromLatin1(kErrorStyle).arg(kErrorPadding).arg(kErrorBorder));
    if (shownPrompt.isEmpty() && shownError.isEmpty())
        return QString();

    // The form's fixed size holds its own texts: it grows by what the caller's need, no more.
    const int width = dialog->width();
    const int formHeight = dialog->minimumHeight();
    dialog->setMinimumHeight(0);
    dialog->setMaximumHeight(QWIDGETSIZE_MAX);
    dialog->layout()->invalidate();
    const int wanted = dialog->layout()->totalHeightForWidth(width);
    dialog->setFixedSize(width,
                         std::max(formHeight, std::max(wanted, dialog->layout()->totalSizeHint().height())));

    QStringList spoken;
    if (!shownError.isEmpty())
        spoken << shownError;
    if (!shownPrompt.isEmpty())
        spoken << shownPrompt;
    return spoken.join(QLatin1Char('\n'));
}

} // namespace tokenprompt

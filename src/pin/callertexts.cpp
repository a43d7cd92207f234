// The texts a caller gives one PIN dialog through the private channel: a prompt and an error line.
#include "pin/callertexts.h"

#include "text/boundedrichtext.h"
#include "text/markedtext.h"

#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QTextLayout>

#include <algorithm>

namespace tokenprompt {
namespace {

// Apart from the dialog's own texts at a glance, in colour and without it: bold, dark red, on a pale
// red band that starts kErrorPadding pixels before the text (on either side).
constexpr int kErrorPadding = 4;
const char kErrorStyle[] =
    "QLabel { color: #a4000f; background-color: #fbe3e4; font-weight: bold; padding: %1px; }";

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

// The label shows text in lines of at most width pixels, or is hidden without one.
void fill(QLabel* label, const QString& text, const QFont& font, int width)
{
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text.isEmpty() ? text : brokenToWidth(text, font, width));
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
    fill(error, shownError, bold, lineWidth - 2 * kErrorPadding);
    error->setStyleSheet(QString::fromLatin1(kErrorStyle).arg(kErrorPadding));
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

// The texts a caller gives one PIN dialog through the private channel: a prompt and an error line.
#include "pin/callertexts.h"

#include "text/boundedrichtext.h"
#include "text/markedtext.h"

#include <QDialog>
#include <QLabel>
#include <QLayout>

#include <algorithm>

namespace tokenprompt {
namespace {

// Apart from the dialog's own texts at a glance, in colour and without it.
const char kErrorStyle[] = "QLabel { color: #a4000f; font-weight: bold; border-left: 3px solid #a4000f;"
                           " padding-left: 6px; }";

QString shown(const QString& text)
{
    return elidedText(markedField(text), kShownCallerTextUnits);
}

// The label shows text, or is hidden without one.
void fill(QLabel* label, const QString& text)
{
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

} // namespace

QString showCallerTexts(QDialog* dialog, QLabel* prompt, QLabel* error, const CallerTexts& texts)
{
    const QString shownPrompt = texts.prompt.isEmpty() ? QString() : shown(texts.prompt);
    const QString shownError = texts.error.isEmpty() ? QString() : shown(texts.error);
    fill(prompt, shownPrompt);
    fill(error, shownError);
    error->setStyleSheet(QString::fromLatin1(kErrorStyle));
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

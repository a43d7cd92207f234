// The texts a caller gives one PIN dialog through the private channel: a prompt and an error line
// ("Wrong PIN, 2 tries left"), shown in the form's label_callerPrompt and label_callerError.
#pragma once

#include <QString>

class QDialog;
class QLabel;

namespace tokenprompt {

struct CallerTexts
{
    QString prompt;
    QString error;
};

// A text longer than this many UTF-16 units, marks included, is cut with an ellipsis.
inline constexpr int kShownCallerTextUnits = 512;

// Shows the texts in the two labels: plain text, never markup; every character that draws nothing,
// reorders or ends a line marked as the transaction view marks it (markedField); cut at
// kShownCallerTextUnits, and shown in at most three lines (the whole in the tooltip). A label without a
// text is hidden. The error line is set apart (bold, on a pale grey band in a frame), never red like the
// program's own hints. The dialog's fixed height grows to show both whole; its title
// is left alone. Returns what screen readers hear as the dialog opens: the error line, then the
// prompt, one a line; empty without texts.
QString showCallerTexts(QDialog* dialog, QLabel* prompt, QLabel* error, const CallerTexts& texts);

} // namespace tokenprompt

// The PIN strength as one element for screen readers.
#include "pin/strengthaccessible.h"

#include <QWidget>

namespace tokenprompt {

StrengthAccessible::StrengthAccessible(QWidget* first, const QList<QWidget*>& row)
    : QAccessibleWidget(first, QAccessible::StaticText)
{
    for (QWidget* button : row)
        m_row.append(button);
}

QAccessible::State StrengthAccessible::state() const
{
    // The buttons are disabled so that they take no clicks; the grade they show is no disabled control.
    QAccessible::State state = QAccessibleWidget::state();
    state.disabled = false;
    state.focusable = false;
    // Unlit buttons show no grade: there is nothing to present until the PIN is long enough.
    if (text(QAccessible::Name).isEmpty())
        state.invisible = true;
    return state;
}

QRect StrengthAccessible::rect() const
{
    QRect united;
    for (const QPointer<QWidget>& button : m_row) {
        if (button && button->isVisible())
            united |= QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
    }
    return united;
}

} // namespace tokenprompt

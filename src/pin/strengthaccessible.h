// The PIN strength as one element for screen readers: the grade in words, where the dialog draws it
// as three coloured buttons.
#pragma once

#include <QAccessibleWidget>
#include <QList>
#include <QPointer>

class QWidget;

namespace tokenprompt {

// Stands for the first button of the row and spans all of them; the dialog's PIN area lists only this
// one. Its name is the first button's accessible name, which the dialog sets to the grade's word; with
// no grade it is not presented.
class StrengthAccessible : public QAccessibleWidget
{
public:
    explicit StrengthAccessible(QWidget* first, const QList<QWidget*>& row);

    QAccessible::State state() const override;
    QRect rect() const override;

private:
    QList<QPointer<QWidget>> m_row;
};

} // namespace tokenprompt

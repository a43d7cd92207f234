// The transaction view's rows for screen readers: each row one item, its label and its value together.
#pragma once

#include <QAccessibleWidget>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVector>

class QTextEdit;

namespace tokenprompt {

struct AccessibleRow
{
    QString label;
    QString value;
    bool emphasised = false;
};

// Stands for the label column; the value column, which only shows the other half of each row, is left
// out of the view's accessible children. Row n is paragraph n of both columns.
class TransactionRowsAccessible : public QAccessibleWidget
{
public:
    TransactionRowsAccessible(QTextEdit* labels, QTextEdit* values, const QString& name,
                              const QList<AccessibleRow>& rows);
    ~TransactionRowsAccessible() override;

    QString text(QAccessible::Text which) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    // Where row n is drawn, on the screen: its label and its value.
    QRect rowRect(int index) const;

private:
    QPointer<QTextEdit> m_values;
    QString m_name;
    QList<AccessibleRow> m_rows;
    // Ids of the row interfaces, made when first asked for; Qt owns them once registered.
    mutable QVector<QAccessible::Id> m_rowIds;
};

} // namespace tokenprompt

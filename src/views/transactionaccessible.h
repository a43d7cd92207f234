// The transaction view's rows for screen readers: each row one item, its label and its value together.
#pragma once

#include <QAccessibleWidget>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVector>

class QTextEdit;

namespace tokenprompt {

// The row a keyboard user is on in the transaction's columns, which take the focus as one list: Up,
// Down, Home, End, Page Up and Page Down move it, the columns scroll to show it and screen readers are
// told which row has the focus. The columns draw neither focus nor selection, so sighted users see only
// the scrolling they would get from the scroll bar.
class RowCursor : public QObject
{
public:
    // labels: the column that takes the focus; values: the one whose scroll bar both columns follow.
    RowCursor(QTextEdit* labels, QTextEdit* values, int rowCount);

    int current() const { return m_current; }
    bool hasFocus() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void moveTo(int row);
    void scrollToCurrent();
    void tellScreenReaders();

    QPointer<QTextEdit> m_labels;
    QPointer<QTextEdit> m_values;
    int m_rowCount;
    int m_current = 0;
};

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
                              const QList<AccessibleRow>& rows, const RowCursor* cursor);
    ~TransactionRowsAccessible() override;

    QString text(QAccessible::Text which) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // Where row n is drawn, on the screen: its label and its value.
    QRect rowRect(int index) const;
    // Whether row n is the one the keyboard is on while the list has the focus.
    bool rowFocused(int index) const;

private:
    QPointer<QTextEdit> m_values;
    QString m_name;
    QList<AccessibleRow> m_rows;
    QPointer<const RowCursor> m_cursor;
    // Ids of the row interfaces, made when first asked for; Qt owns them once registered.
    mutable QVector<QAccessible::Id> m_rowIds;
};

} // namespace tokenprompt

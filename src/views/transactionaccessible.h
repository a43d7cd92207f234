// The transaction view's rows for screen readers: each row one item, its label and its value together.
#pragma once

#include "views/transactionrows.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QString>
#include <QVector>

class QTableView;

namespace tokenprompt {

// The row a keyboard user is on in the transaction's table, which takes the focus as one list: Up,
// Down, Home, End, Page Up and Page Down move it, the table scrolls to show it and screen readers are
// told which row has the focus. The table draws neither focus nor selection, so sighted users see only
// the scrolling they would get from the scroll bar.
class RowCursor : public QObject
{
public:
    RowCursor(QTableView* table, int rowCount);

    int current() const { return m_current; }
    bool hasFocus() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void moveTo(int row);
    void scrollToCurrent();
    void tellScreenReaders();

    QPointer<QTableView> m_table;
    int m_rowCount;
    int m_current = 0;
};

// Stands for the table, read as a list of rows rather than a grid of cells: row n is "label value".
class TransactionRowsAccessible : public QAccessibleWidget
{
public:
    TransactionRowsAccessible(QTableView* table, const QString& name, const QVector<ShownRow>& rows,
                              const RowCursor* cursor);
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
    QString m_name;
    QVector<ShownRow> m_rows;
    QPointer<const RowCursor> m_cursor;
    // Ids of the row interfaces, made when first asked for; Qt owns them once registered.
    mutable QVector<QAccessible::Id> m_rowIds;
};

} // namespace tokenprompt

// The transaction's rows as one table: each row one item whose label and value are laid out together,
// so that no scrolling, key or resize can move a label without its value.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QVector>

#include <string>

class QLabel;
class QTableView;

namespace tokenprompt {

struct TransactionRows;

// A field as it is shown: text, never markup, on one line; every character marked as markedField
// (text/markedtext.h) says; cut with an ellipsis when too long for a row. Invalid UTF-8 shows as U+FFFD.
QString shownField(const std::string& bytes);

// The field as it is laid out: every run from a sign or digit to the last digit before the next
// letter (digit groups with whatever separators, blanks and signs stand between them), between a
// left-to-right isolate and its end, so that right-to-left letters around it cannot reverse the order
// of the numbers ("ש 100 200" keeps 100 before 200, "ש 2026-12-18 ש" reads as written).
QString withIsolatedNumbers(const QString& field);

struct ShownRow
{
    QString label;
    QString value;
    bool emphasised = false;
};

// Column 0 holds the labels, column 1 the values; a row's tool tip is the row in full.
class TransactionRowsModel : public QAbstractTableModel
{
public:
    enum Column
    {
        LabelColumn,
        ValueColumn
    };

    explicit TransactionRowsModel(QVector<ShownRow> rows, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const QVector<ShownRow>& rows() const { return m_rows; }
    // The first emphasised row, or -1.
    int firstEmphasisedRow() const;

private:
    QVector<ShownRow> m_rows;
};

// The row's text as a tool tip: label and value on lines no wider than maxWidth pixels in the tool
// tip's font, broken between words where it can, so that a tool tip of the longest row fits on a small
// screen; numbers keep their order as in the row (withIsolatedNumbers), markup is shown as text.
QString rowToolTip(const QString& text, int maxWidth);

// Draws a field left to right whatever script it starts with, and without the focus frame of the
// current cell: the row the keyboard is on is told to screen readers, not drawn. It decides itself
// whether a text is cut (with an ellipsis) by measuring it as the style lays it out, so that what
// drawnText says is what paint draws, and wholeTextWidth is the cell that holds the text whole.
class TransactionRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The text drawn for index in a cell of that rectangle: the whole text, or a cut one.
    QString drawnText(const QModelIndex& index, const QRect& cell) const;
    // The narrowest cell in which the text of index is drawn whole, in its own font (bold when
    // emphasised).
    int wholeTextWidth(const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    QStyleOptionViewItem cellOption(const QModelIndex& index, const QRect& cell) const;
    // The option's text as it fits in the option's cell.
    QString fittedText(const QStyleOptionViewItem& option) const;
};

// Keeps the values' column as wide as the widest value that has been in sight, measuring each row once,
// when it first comes into sight: the horizontal scroll bar then reaches the end of every value seen.
class ValueColumnFitter : public QObject
{
public:
    ValueColumnFitter(QTableView* table, const TransactionRowsModel* model,
                      const TransactionRowDelegate* delegate);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit();

    QTableView* m_table;
    const TransactionRowsModel* m_model;
    const TransactionRowDelegate* m_delegate;
    QVector<int> m_widths; // -1 until measured
    int m_widest = 0;
};

// Tells sighted users that rows lie below the visible ones, and how many: "▼ 12" in the lower right
// corner of the rows, counting every row not wholly in sight below the last whole one, gone once the last
// row is wholly in sight. Screen readers hear the list's row count.
class RowsBelowHint : public QObject
{
public:
    explicit RowsBelowHint(QTableView* table);

private:
    void update();

    QTableView* m_table;
    QLabel* m_label;
};

// The rows of the transaction as shown in the view: the file's rows, then one row saying that rows
// were left out when the file holds more.
QVector<ShownRow> shownRows(const TransactionRows& transaction);

// Sets the table up for the rows: fixed row height, no headers, grid, selection, current cell or
// editing, labels cut with an ellipsis in their column, values as wide as the widest one.
void presentRows(QTableView* table, TransactionRowsModel* model, int labelWidth);

} // namespace tokenprompt

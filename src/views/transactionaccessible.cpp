// The transaction view's rows for screen readers: each row one item, its label and its value together.
#include "views/transactionaccessible.h"

#include "multilang/qtcatalogue.h"

#include <QKeyEvent>
#include <QTableView>
#include <QTimer>

#include <algorithm>

#include <utility>

namespace tokenprompt {

namespace {

// Row n of the list: read as "label value", with a word for the rows the middleware emphasised.
class RowAccessible : public QAccessibleInterface
{
public:
    // Keeps the list's id instead of a pointer to it. Once the list's interface is deleted, the id
    // finds nothing, list() gives null and the row reports itself invalid, where a pointer would
    // dangle.
    RowAccessible(QAccessibleInterface* list, int index, const ShownRow& row)
        : m_list(QAccessible::uniqueId(list)), m_index(index), m_row(row)
    {
    }

    bool isValid() const override { return list() != nullptr; }
    // A row has no QObject behind it, so Qt cannot find its interface through one;
    // TransactionRowsAccessible::child registers it by id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list() ? list()->window() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return list(); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text which) const override
    {
        switch (which) {
        case QAccessible::Name:
            // Trimmed, so that a row with an empty label or value is not read with a stray blank
            // at its end.
            return (m_row.label + QLatin1Char(' ') + m_row.value).trimmed();
        case QAccessible::Description:
            return m_row.emphasised ? tokenprompt::catalogueText(30099, "重要") : QString();
        default:
            return QString();
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        // The cast holds because rows are made in TransactionRowsAccessible::child alone, which
        // passes itself as the list. A list that is gone gives null here and an empty rectangle.
        auto* rows = static_cast<TransactionRowsAccessible*>(list());
        return rows ? rows->rowRect(m_index) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        state.focusable = true;
        auto* rows = static_cast<TransactionRowsAccessible*>(list());
        state.focused = rows && rows->rowFocused(m_index);
        // A row scrolled out of the columns is there but not on screen.
        state.offscreen = !rows || !rows->rect().intersects(rect());
        return state;
    }

private:
    QAccessibleInterface* list() const { return QAccessible::accessibleInterface(m_list); }

    QAccessible::Id m_list;
    int m_index;
    ShownRow m_row;
};

} // namespace

// The table is the parent, so the cursor goes when the table does. A table without rows takes no
// keyboard focus, as there would be nothing to read. The event filter sees keys before the table's
// own key handling.
RowCursor::RowCursor(QTableView* table, int rowCount) : QObject(table), m_table(table), m_rowCount(rowCount)
{
    table->setFocusPolicy(rowCount > 0 ? Qt::StrongFocus : Qt::NoFocus);
    table->installEventFilter(this);
}

bool RowCursor::hasFocus() const
{
    return m_table && m_table->hasFocus();
}

bool RowCursor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        // After Qt has told screen readers that the list has the focus: then the row.
        QTimer::singleShot(0, this, &RowCursor::tellScreenReaders);
        // Not swallowed: the table must still take the focus itself.
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    // A page is the number of rows of the first row's height that fit the viewport: 200 pixels
    // with rows of 30 make 6. The lower bounds prevent a division by zero and a page key that
    // moves nowhere when a row is taller than the viewport.
    const int rowHeight = m_table ? std::max(1, m_table->rowHeight(0)) : 1;
    const int page = std::max(1, m_table ? m_table->viewport()->height() / rowHeight : 1);
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Up:
        moveTo(m_current - 1);
        // Handled keys end here, even when the cursor is already at the first or last row, so the
        // table does not move a current cell of its own as well.
        return true;
    case Qt::Key_Down:
        moveTo(m_current + 1);
        return true;
    case Qt::Key_PageUp:
        moveTo(m_current - page);
        return true;
    case Qt::Key_PageDown:
        moveTo(m_current + page);
        return true;
    case Qt::Key_Home:
        moveTo(0);
        return true;
    case Qt::Key_End:
        moveTo(m_rowCount - 1);
        return true;
    default:
        // Escape and the rest go on to the view, which swallows Escape.
        return false;
    }
}

void RowCursor::moveTo(int row)
{
    // Moves past an end stop at it: with 10 rows, a page of 6 from row 8 asks for 14 and gets 9.
    // The inner max matters for an empty list, where the upper bound would be -1 and std::clamp is
    // undefined with bounds out of order.
    const int bounded = std::clamp(row, 0, std::max(0, m_rowCount - 1));
    if (bounded == m_current)
        return;
    // The order counts: the two calls below read m_current, and the row must be scrolled into view
    // before it is announced, so that a screen reader asking for its rectangle and state gets
    // those after scrolling.
    m_current = bounded;
    scrollToCurrent();
    tellScreenReaders();
}

void RowCursor::scrollToCurrent()
{
    if (m_table && m_table->model())
        m_table->scrollTo(m_table->model()->index(m_current, TransactionRowsModel::LabelColumn));
}

void RowCursor::tellScreenReaders()
{
    // Checked again here because the call from FocusIn comes through a timer, and the focus may
    // have moved on by then.
    if (!hasFocus())
        return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(m_table);
    QAccessibleInterface* row = list ? list->child(m_current) : nullptr;
    if (!row)
        return;
    // The event names the row's interface, as there is no object to name. The keyboard focus
    // itself stays on the table throughout.
    QAccessibleEvent focused(row, QAccessible::Focus);
    QAccessible::updateAccessibility(&focused);
}

TransactionRowsAccessible::TransactionRowsAccessible(QTableView* table, const QString& name,
                                                     const QVector<ShownRow>& rows, const RowCursor* cursor)
    : QAccessibleWidget(table, QAccessible::List), m_name(name), m_rows(rows), m_cursor(cursor)
{
}

// The row interfaces are registered without an object whose end would remove them, so the list
// deletes them itself. An id of 0 marks a row that was not asked for.
TransactionRowsAccessible::~TransactionRowsAccessible()
{
    for (QAccessible::Id id : std::as_const(m_rowIds)) {
        if (id)
            QAccessible::deleteAccessibleInterface(id);
    }
}

QString TransactionRowsAccessible::text(QAccessible::Text which) const
{
    return which == QAccessible::Name ? m_name : QAccessibleWidget::text(which);
}

int TransactionRowsAccessible::childCount() const
{
    return static_cast<int>(m_rows.size());
}

// Makes a row's interface the first time it is asked for and finds it by its id from then on. A
// screen reader thus meets the same interface for a row each time, and indexOfChild can recognise
// it.
QAccessibleInterface* TransactionRowsAccessible::child(int index) const
{
    if (index < 0 || index >= m_rows.size())
        return nullptr;
    if (m_rowIds.isEmpty())
        m_rowIds = QVector<QAccessible::Id>(m_rows.size(), 0);
    QAccessible::Id& id = m_rowIds[index];
    if (!id) {
        // The method is const, but the row needs its list as a changeable interface to take its
        // id.
        auto* self = const_cast<TransactionRowsAccessible*>(this);
        id = QAccessible::registerAccessibleInterface(new RowAccessible(self, index, m_rows.at(index)));
    }
    return QAccessible::accessibleInterface(id);
}

int TransactionRowsAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
    // An interface that is not one of the rows made so far is not found and gives -1.
    return static_cast<int>(m_rowIds.indexOf(id));
}

// The point is in screen coordinates, as are the rectangles from rowRect. A point beside the rows
// gives null.
QAccessibleInterface* TransactionRowsAccessible::childAt(int x, int y) const
{
    for (int index = 0; index < m_rows.size(); ++index) {
        if (rowRect(index).contains(x, y))
            return child(index);
    }
    return nullptr;
}

// The focused row is the cursor's current one, and only while the table has the keyboard focus;
// rowFocused follows the same rule, so the list and its rows agree.
QAccessibleInterface* TransactionRowsAccessible::focusChild() const
{
    return m_cursor && m_cursor->hasFocus() ? child(m_cursor->current()) : nullptr;
}

bool TransactionRowsAccessible::rowFocused(int index) const
{
    return m_cursor && m_cursor->hasFocus() && m_cursor->current() == index;
}

QRect TransactionRowsAccessible::rowRect(int index) const
{
    const auto* table = static_cast<const QTableView*>(widget());
    if (!table->model())
        return QRect();
    // The label's and the value's cells joined: 222 by 30 at (0, 60) and 300 by 30 at (222, 60)
    // make 522 by 30.
    const QRect row = table->visualRect(table->model()->index(index, TransactionRowsModel::LabelColumn)) |
                      table->visualRect(table->model()->index(index, TransactionRowsModel::ValueColumn));
    // visualRect counts from the viewport, not from the table's frame, so the viewport does the
    // mapping to the screen.
    return QRect(table->viewport()->mapToGlobal(row.topLeft()), row.size());
}

} // namespace tokenprompt

// The transaction view's rows for screen readers: each row one item, its label and its value together.
#include "views/transactionaccessible.h"

#include "multilang/qtcatalogue.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>

#include <utility>

namespace tokenprompt {

namespace {

// Row n of the list: read as "label value", with a word for the rows the middleware emphasised.
class RowAccessible : public QAccessibleInterface
{
public:
    RowAccessible(QAccessibleInterface* list, int index, const AccessibleRow& row)
        : m_list(QAccessible::uniqueId(list)), m_index(index), m_row(row)
    {
    }

    bool isValid() const override { return list() != nullptr; }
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
        auto* rows = static_cast<TransactionRowsAccessible*>(list());
        return rows ? rows->rowRect(m_index) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        // A row scrolled out of the columns is there but not on screen.
        const QAccessibleInterface* rows = list();
        state.offscreen = !rows || !rows->rect().intersects(rect());
        return state;
    }

private:
    QAccessibleInterface* list() const { return QAccessible::accessibleInterface(m_list); }

    QAccessible::Id m_list;
    int m_index;
    AccessibleRow m_row;
};

QRect blockRect(const QTextEdit* box, int index)
{
    const QTextBlock block = box->document()->findBlockByNumber(index);
    if (!block.isValid())
        return QRect();
    QRectF inDocument = box->document()->documentLayout()->blockBoundingRect(block);
    inDocument.translate(-box->horizontalScrollBar()->value(), -box->verticalScrollBar()->value());
    return QRect(box->viewport()->mapToGlobal(inDocument.topLeft().toPoint()), inDocument.size().toSize());
}

} // namespace

TransactionRowsAccessible::TransactionRowsAccessible(QTextEdit* labels, QTextEdit* values,
                                                     const QString& name, const QList<AccessibleRow>& rows)
    : QAccessibleWidget(labels, QAccessible::List), m_values(values), m_name(name), m_rows(rows)
{
}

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

QAccessibleInterface* TransactionRowsAccessible::child(int index) const
{
    if (index < 0 || index >= m_rows.size())
        return nullptr;
    if (m_rowIds.isEmpty())
        m_rowIds = QVector<QAccessible::Id>(m_rows.size(), 0);
    QAccessible::Id& id = m_rowIds[index];
    if (!id) {
        auto* self = const_cast<TransactionRowsAccessible*>(this);
        id = QAccessible::registerAccessibleInterface(new RowAccessible(self, index, m_rows.at(index)));
    }
    return QAccessible::accessibleInterface(id);
}

int TransactionRowsAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
    return static_cast<int>(m_rowIds.indexOf(id));
}

QAccessibleInterface* TransactionRowsAccessible::childAt(int x, int y) const
{
    for (int index = 0; index < m_rows.size(); ++index) {
        if (rowRect(index).contains(x, y))
            return child(index);
    }
    return nullptr;
}

QRect TransactionRowsAccessible::rowRect(int index) const
{
    const auto* labels = static_cast<const QTextEdit*>(widget());
    QRect united = blockRect(labels, index);
    if (m_values)
        united |= blockRect(m_values, index);
    return united;
}

} // namespace tokenprompt

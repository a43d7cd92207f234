// The transaction's rows as one table: each row one item whose label and value are laid out together.
#include "views/transactionrows.h"

#include "multilang/qtcatalogue.h"
#include "text/boundedrichtext.h"
#include "text/fieldcharacters.h"
#include "text/markedtext.h"
#include "views/transactionfile.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>

namespace tokenprompt {
namespace {

// A label or value longer than this (in UTF-16 units) is cut, at a character boundary, and ends in
// an ellipsis: it stays one row, however long the line in the file.
constexpr int kRowHeight = 20;

QFont rowFont(const QFont& base, bool emphasised)
{
    QFont font = base;
    if (emphasised)
        font.setWeight(QFont::DemiBold);
    return font;
}

QString decodedField(const std::string& bytes)
{
    // QString::fromUtf8 drops a byte order mark at the start of what it decodes: decoded after a byte of
    // its own, which is then taken off, a field that starts with one keeps it (and shows its mark).
    const std::string shielded = ' ' + bytes;
    return QString::fromUtf8(shielded.data(), static_cast<int>(shielded.size())).mid(1);
}

} // namespace

QString shownField(const std::string& bytes)
{
    return markedField(elidedText(decodedField(bytes), kShownFieldUnits));
}

QString withIsolatedNumbers(const QString& field)
{
    // From a sign or digit to the last digit before the next letter: the numbers of "-1 000 000.00",
    // "6222-0000-1234", "2026-12-18", "09:45", "01/2026" and "100 - 200" each in one isolate, so that
    // right-to-left letters on both sides cannot reorder their pieces. \p{Nd} takes the decimal digits
    // of every script (\d would take ASCII digits only); letters and marks end a run (a mark shown as
    // "[U+XXXX]" holds a letter). Inside the isolate a left-to-right override lays every character out
    // in the order written: Arabic-Indic digits are Arabic numbers to the bidirectional algorithm, and a
    // blank or hyphen between two of them is laid out right to left, which reversed "١٢٣٤ ٥٦٧٨" even
    // with no right-to-left letter in sight.
    static const QRegularExpression number(
        QStringLiteral("[-+\\x{2212}]?\\p{Nd}(?:[^\\p{L}\\p{M}]*\\p{Nd})?"));
    static const QString opening = QString(QChar(0x2066)) + QChar(0x202D); // LRI, LRO
    static const QString closing = QString(QChar(0x202C)) + QChar(0x2069); // PDF, PDI
    QString laidOut;
    laidOut.reserve(field.size() + 16);
    int from = 0;
    for (QRegularExpressionMatchIterator it = number.globalMatch(field); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        laidOut += field.mid(from, match.capturedStart() - from);
        laidOut += opening + match.captured() + closing;
        from = static_cast<int>(match.capturedEnd());
    }
    laidOut += field.mid(from);
    return laidOut;
}

namespace {

// A catalogue text as one row's value: a translation may hold a line break, the row stays one row.
QString oneRowText(QString text)
{
    for (QChar& ch : text) {
        if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r') || ch == QChar::LineSeparator ||
            ch == QChar::ParagraphSeparator)
            ch = QLatin1Char(' ');
    }
    return markedField(elidedText(text, kShownFieldUnits));
}

} // namespace

QVector<ShownRow> shownRows(const TransactionRows& transaction)
{
    QVector<ShownRow> rows;
    rows.reserve(static_cast<int>(transaction.rows.size()) + 2);
    for (const TransactionRow& row : transaction.rows)
        rows.append({shownField(row.label), shownField(row.value), row.emphasised});
    // Lines without a colon give no row, as middlewares expect; that they were there is not hidden.
    if (transaction.linesWithoutLabel > 0)
        rows.append({QString(),
                     oneRowText(catalogueText(30101, "……无标签的行未显示") +
                                QStringLiteral(": %1").arg(transaction.linesWithoutLabel)),
                     false});
    if (transaction.rowsLeftOut)
        rows.append({QString(), oneRowText(catalogueText(2014, "……其余交易信息未显示")), false});
    return rows;
}

TransactionRowsModel::TransactionRowsModel(QVector<ShownRow> rows, QObject* parent)
    : QAbstractTableModel(parent), m_rows(std::move(rows))
{
}

int TransactionRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TransactionRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant TransactionRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const ShownRow& row = m_rows.at(index.row());
    const bool isLabel = index.column() == LabelColumn;
    switch (role) {
    case Qt::DisplayRole:
        return withIsolatedNumbers(isLabel ? row.label : row.value);
    case Qt::ToolTipRole:
        // A tool tip that looks like markup is read as markup: escaped, it shows the row as it is.
        return QStringLiteral("<p style=\"white-space:pre\">") +
               (row.label + QLatin1Char(' ') + row.value).trimmed().toHtmlEscaped() + QStringLiteral("</p>");
    case Qt::TextAlignmentRole:
        return static_cast<int>((isLabel ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case Qt::FontRole:
        if (row.emphasised) {
            QFont font;
            font.setWeight(QFont::DemiBold);
            return font;
        }
        return QVariant();
    default:
        return QVariant();
    }
}

int TransactionRowsModel::firstEmphasisedRow() const
{
    const auto found =
        std::find_if(m_rows.begin(), m_rows.end(), [](const ShownRow& row) { return row.emphasised; });
    return found == m_rows.end() ? -1 : static_cast<int>(found - m_rows.begin());
}

void TransactionRowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->direction = Qt::LeftToRight;
    option->state &= ~QStyle::State_HasFocus;
}

void presentRows(QTableView* table, TransactionRowsModel* model, int labelWidth)
{
    table->setModel(model);
    table->setItemDelegate(new TransactionRowDelegate(table));
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setMinimumSectionSize(kRowHeight);
    table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setTabKeyNavigation(false);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setTextElideMode(Qt::ElideRight);

    table->setColumnWidth(TransactionRowsModel::LabelColumn, labelWidth);
    // Measuring a thousand long values in several scripts takes longer than the window may: the
    // values' column is made as wide as the widest value shown so far, as the rows come into sight.
    new ValueColumnFitter(table, model);
    new RowsBelowHint(table);
}

RowsBelowHint::RowsBelowHint(QTableView* table) : QObject(table), m_table(table), m_label(new QLabel(table))
{
    m_label->setObjectName(QStringLiteral("label_rowsBelow"));
    m_label->setStyleSheet(
        QStringLiteral("QLabel{background:rgba(66,66,66,0.75);color:white;border-radius:4px;"
                       "padding:0px 6px;}"));
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->hide();
    QScrollBar* bar = table->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &RowsBelowHint::update);
    connect(bar, &QScrollBar::rangeChanged, this, &RowsBelowHint::update);
    update();
}

void RowsBelowHint::update()
{
    const QAbstractItemModel* model = m_table->model();
    const int rows = model ? model->rowCount() : 0;
    const QRect viewport = m_table->viewport()->geometry();
    const int lastInSight = m_table->rowAt(viewport.height() - 1);
    // Below the last row the table is empty: rowAt gives -1 and nothing lies below.
    const int below = lastInSight < 0 ? 0 : rows - lastInSight - 1;
    if (below <= 0) {
        m_label->hide();
        return;
    }
    m_label->setText(QStringLiteral("\u25BC %1").arg(below));
    m_label->adjustSize();
    m_label->move(viewport.right() - m_label->width() - 4, viewport.bottom() - m_label->height() - 2);
    m_label->show();
    m_label->raise();
}

ValueColumnFitter::ValueColumnFitter(QTableView* table, const TransactionRowsModel* model)
    : QObject(table), m_table(table), m_model(model), m_widths(model->rowCount(), -1)
{
    connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this, &ValueColumnFitter::fit);
    table->viewport()->installEventFilter(this);
    fit();
}

bool ValueColumnFitter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize)
        fit();
    return QObject::eventFilter(watched, event);
}

void ValueColumnFitter::fit()
{
    const int labelWidth = m_table->columnWidth(TransactionRowsModel::LabelColumn);
    const int rows = static_cast<int>(m_widths.size());
    if (rows == 0)
        return;
    const int rowHeight = std::max(1, m_table->rowHeight(0));
    const int first = std::clamp(m_table->verticalScrollBar()->value() / rowHeight, 0, rows - 1);
    const int last = std::min(rows - 1, first + m_table->viewport()->height() / rowHeight + 1);
    const QFontMetrics plain(rowFont(m_table->font(), false));
    const QFontMetrics bold(rowFont(m_table->font(), true));
    for (int row = first; row <= last; ++row) {
        if (m_widths[row] >= 0)
            continue;
        const ShownRow& shown = m_model->rows().at(row);
        m_widths[row] = (shown.emphasised ? bold : plain).horizontalAdvance(withIsolatedNumbers(shown.value));
        m_widest = std::max(m_widest, m_widths[row]);
    }
    const int margins =
        2 * (m_table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_table) + 1);
    const int width = std::max(m_widest + margins, m_table->viewport()->width() - labelWidth);
    if (width > m_table->columnWidth(TransactionRowsModel::ValueColumn))
        m_table->setColumnWidth(TransactionRowsModel::ValueColumn, width);
}

} // namespace tokenprompt

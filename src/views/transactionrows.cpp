// The transaction's rows as one table: each row one item whose label and value are laid out together.
#include "views/transactionrows.h"

#include "multilang/qtcatalogue.h"
#include "text/boundedrichtext.h"
#include "text/fieldcharacters.h"
#include "text/markedtext.h"
#include "views/transactionfile.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace tokenprompt {
namespace {

// Every row is this high, emphasised or not, so that labels and values line up.
constexpr int kRowHeight = 20;

// Tool tips are broken into lines no wider than this: the longest row's tool tip fits on a screen
// 1024 pixels wide, wherever it opens.
constexpr int kToolTipLineWidth = 640;

// The width of a text as the style lays out an item's text: one line, no wrapping, in that direction.
qreal naturalWidth(const QString& text, const QFont& font, Qt::LayoutDirection direction)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::ManualWrap);
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e7); // wider than any field: one line, its natural width
    layout.endLayout();
    return line.naturalTextWidth();
}

// What the style takes off an item's cell before it lays out the text: the room around the text area,
// and the text margin on both sides of it.
int cellTextPadding(const QStyleOptionViewItem& option)
{
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    return option.rect.width() - textRect.width() + 2 * margin;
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
        return rowToolTip((row.label + QLatin1Char(' ') + row.value).trimmed(), kToolTipLineWidth);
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

QString rowToolTip(const QString& text, int maxWidth)
{
    // A tool tip that looks like markup is read as markup: escaped, it shows the row as it is. One line
    // of the whole row ran off the screen; the lines are laid out here, left to right as in the row, and
    // each kept as it is (white-space:pre), so that no blank is lost where a line is broken.
    const QString laidOut = withIsolatedNumbers(text);
    QTextLayout layout(laidOut, QToolTip::font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(maxWidth);
        lines << laidOut.mid(line.textStart(), line.textLength()).toHtmlEscaped();
    }
    layout.endLayout();
    return QStringLiteral("<p dir=\"ltr\" style=\"white-space:pre\">") + lines.join(QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}

void TransactionRowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->direction = Qt::LeftToRight;
    option->state &= ~QStyle::State_HasFocus;
}

QStyleOptionViewItem TransactionRowDelegate::cellOption(const QModelIndex& index, const QRect& cell) const
{
    // As the table makes it for painting: its font, its direction, its elide mode.
    auto* table = qobject_cast<const QAbstractItemView*>(parent());
    QStyleOptionViewItem option;
    if (table) {
        option.initFrom(table);
        option.font = table->font();
        option.widget = table;
        option.textElideMode = table->textElideMode();
        // As a table view sets them: the text's rectangle is then the cell, less any decoration.
        const int icon = table->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, table);
        option.decorationSize = table->iconSize().isValid() ? table->iconSize() : QSize(icon, icon);
        option.showDecorationSelected = true;
    }
    option.rect = cell;
    initStyleOption(&option, index);
    return option;
}

QString TransactionRowDelegate::fittedText(const QStyleOptionViewItem& option) const
{
    // The style cuts a text whose laid-out width is more than its room by a fraction of a pixel; this is
    // the same test, on the same layout, so the text handed to the style is never cut again.
    const int room = option.rect.width() - cellTextPadding(option);
    if (naturalWidth(option.text, option.font, option.direction) <= room)
        return option.text;
    return QFontMetrics(option.font).elidedText(option.text, option.textElideMode, room);
}

QString TransactionRowDelegate::drawnText(const QModelIndex& index, const QRect& cell) const
{
    return fittedText(cellOption(index, cell));
}

int TransactionRowDelegate::wholeTextWidth(const QModelIndex& index) const
{
    const QStyleOptionViewItem option = cellOption(index, QRect(0, 0, 1000, kRowHeight));
    // Rounded up, and a pixel more for the rounding of glyph positions.
    return static_cast<int>(std::ceil(naturalWidth(option.text, option.font, option.direction))) +
           cellTextPadding(option) + 1;
}

void TransactionRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    cell.text = fittedText(cell);
    cell.textElideMode = Qt::ElideNone;
    const QWidget* widget = cell.widget;
    (widget ? widget->style() : QApplication::style())
        ->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
}

namespace {

// The table never has a current cell: the row the keyboard is on is RowCursor's, and screen readers
// hear the rows as one list. A current cell would make the table tell them of a focused cell by its
// index in a grid of cells with headers (row 0, column 0 is child 4), which the list of rows does not
// have, and Qt says so on standard error.
class NoCurrentCell : public QItemSelectionModel
{
public:
    using QItemSelectionModel::QItemSelectionModel;
    void setCurrentIndex(const QModelIndex&, QItemSelectionModel::SelectionFlags) override {}
};

} // namespace

void presentRows(QTableView* table, TransactionRowsModel* model, int labelWidth)
{
    table->setModel(model);
    QItemSelectionModel* selection = table->selectionModel();
    table->setSelectionModel(new NoCurrentCell(model, table));
    delete selection;
    auto* delegate = new TransactionRowDelegate(table);
    table->setItemDelegate(delegate);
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
    new ValueColumnFitter(table, model, delegate);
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
    // Below the last row the table is empty: rowAt gives -1 and nothing lies below. A row cut by the
    // lower edge is not in sight: it counts among the rows below (16 rows, 14 wholly in sight: "▼ 2").
    const int lowest = m_table->rowAt(viewport.height() - 1);
    const bool lowestCut =
        lowest >= 0 && m_table->rowViewportPosition(lowest) + m_table->rowHeight(lowest) > viewport.height();
    const int below = lowest < 0 ? 0 : rows - lowest - (lowestCut ? 0 : 1);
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

ValueColumnFitter::ValueColumnFitter(QTableView* table, const TransactionRowsModel* model,
                                     const TransactionRowDelegate* delegate)
    : QObject(table), m_table(table), m_model(model), m_delegate(delegate), m_widths(model->rowCount(), -1)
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
    for (int row = first; row <= last; ++row) {
        if (m_widths[row] >= 0)
            continue;
        // Measured as the delegate draws it, in the row's own font (bold when emphasised).
        m_widths[row] = m_delegate->wholeTextWidth(m_model->index(row, TransactionRowsModel::ValueColumn));
        m_widest = std::max(m_widest, m_widths[row]);
    }
    const int width = std::max(m_widest, m_table->viewport()->width() - labelWidth);
    if (width > m_table->columnWidth(TransactionRowsModel::ValueColumn))
        m_table->setColumnWidth(TransactionRowsModel::ValueColumn, width);
}

} // namespace tokenprompt

// Shared set-up of the status view tests: the fixed /tmp paths the views use, and the images.
#pragma once

#include "platform/paths.h"
#include "views/transactionrows.h"

#include <QByteArray>
#include <QChar>
#include <QFile>
#include <QScrollBar>
#include <QString>
#include <QStyle>
#include <QTableView>
#include <QTextLayout>
#include <unistd.h>

namespace viewtest {

// Writes a fixed-path file afresh (a planted link is removed first, never followed).
inline bool writeFixedFile(const char* path, const QByteArray& content)
{
    ::unlink(path);
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// One code point as a string. Not QString::fromUcs4, which drops a byte order mark at the start: U+FEFF
// came out as nothing.
inline QString codePoint(char32_t c)
{
    QString text;
    if (QChar::requiresSurrogates(c)) {
        text += QChar(QChar::highSurrogate(c));
        text += QChar(QChar::lowSurrogate(c));
    } else {
        text += QChar(static_cast<char16_t>(c));
    }
    return text;
}

// Lays the text out as the table draws a field: one line, left to right, never wrapped.
inline QTextLine layOutOnOneLine(QTextLayout& layout)
{
    QTextOption option;
    option.setWrapMode(QTextOption::ManualWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    return line;
}

// Whether the value of row is drawn whole where the table now shows it: the delegate draws it uncut,
// and its laid-out width (in the row's font, as the style lays out an item) fits in the cell's room for
// text, which the style would otherwise cut with an ellipsis. Empty, or what was wrong.
inline QString valueCut(const QTableView* table, int row)
{
    const QModelIndex index = table->model()->index(row, tokenprompt::TransactionRowsModel::ValueColumn);
    const QString text = index.data().toString();
    const QRect cell = table->visualRect(index);
    const auto* delegate = dynamic_cast<const tokenprompt::TransactionRowDelegate*>(table->itemDelegate());
    if (!delegate)
        return QStringLiteral("no row delegate");
    const QString drawn = delegate->drawnText(index, cell);
    QFont font = table->font();
    if (index.data(Qt::FontRole).isValid())
        font = index.data(Qt::FontRole).value<QFont>().resolve(font);
    QTextLayout layout(text, font);
    const QTextLine line = layOutOnOneLine(layout);
    const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    const qreal room = cell.width() - 2 * margin;
    if (drawn != text || line.naturalTextWidth() > room)
        return QStringLiteral("row %1: %2 px of text in %3 px, drawn as \"...%4\" (%5 characters of %6)")
            .arg(row)
            .arg(line.naturalTextWidth())
            .arg(room)
            .arg(drawn.right(12))
            .arg(drawn.size())
            .arg(text.size());
    if (cell.right() >= table->viewport()->width())
        return QStringLiteral("row %1: the value ends at %2, out of sight").arg(row).arg(cell.right());
    return QString();
}

// Removes what the views and the tests leave at the fixed paths.
inline void removeFixedPaths()
{
    ::unlink(tokenprompt::paths::kChannel);
    ::unlink(tokenprompt::paths::kTransactionFile);
    ::unlink(tokenprompt::paths::kPromptFile);
}

} // namespace viewtest

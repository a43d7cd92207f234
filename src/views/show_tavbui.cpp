// The transaction confirmation view: the transaction the token is about to sign, until "close".
#include "views/show_tavbui.h"
#include "ui_show_tavbui.h"

#include "accessibility/curatedaccessible.h"
#include "multilang/qtcatalogue.h"
#include "platform/paths.h"
#include "text/boundedrichtext.h"
#include "text/compiledinresources.h"
#include "views/middlewaretext.h"
#include "views/scrollbarstyles.h"
#include "views/sharppixmap.h"
#include "views/transactionfile.h"
#include "views/viewtextfiles.h"

#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCursor>

namespace {

const char kNote[] = "请校验USBKey显示的交易信息.   按'OK'键继续或'C'键取消\n";

// A label or value longer than this (in UTF-16 units) is cut, at a character boundary, and ends in
// an ellipsis: it stays one row, however long the line in the file.
constexpr int kShownFieldLength = 1024;

// An emphasised row's label and value go between these; built by concatenation, so the row's
// bytes are never read as a format and may be of any length.
const char kParagraphStart[] = "\" style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; "
                               "margin-right:0px; -qt-block-indent:0; text-indent:0px;\"><span style=\" "
                               "font-weight:600;\">";
const char kParagraphEnd[] = "</span></p>";

// A field is text, never markup, and stays on one row: characters that would start a paragraph
// or a line of their own become blanks, and a CR kept from a CR LF line is dropped. What is shown is
// what the file holds: characters that draw nothing or reorder the text around them (bidirectional
// controls, zero-width characters) are shown as visible marks. A field too long for its row is cut
// with an ellipsis. An empty field is shown as a blank, as an empty paragraph is laid out shorter
// than the fixed row height.
QString fieldText(const std::string& bytes)
{
    QString text = QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size())).remove(QLatin1Char('\r'));
    for (QChar& ch : text) {
        // The last two are the marks that a text document keeps for the start and end of a frame.
        if (ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator || ch == QChar(0xFDD0) ||
            ch == QChar(0xFDD1))
            ch = QLatin1Char(' ');
    }
    text = tokenprompt::withVisibleControls(tokenprompt::elidedText(text, kShownFieldLength));
    return text.isEmpty() ? QStringLiteral(" ") : text;
}

QString emphasised(const char* alignment, const std::string& field)
{
    // Markup drops a text of blanks only, which would leave the paragraph empty.
    const QString text = fieldText(field);
    const QString html = text.trimmed().isEmpty() ? QStringLiteral("&nbsp;") : text.toHtmlEscaped();
    return QStringLiteral("<p align=\"") + QLatin1String(alignment) + QString::fromUtf8(kParagraphStart) +
           html + QLatin1String(kParagraphEnd);
}

// Adds paragraphs to one column as QTextEdit::append does, but without its guess at rich text, and
// counting rows rather than asking whether the document is empty: an empty first value must still
// take the first row.
class Column
{
public:
    // Rows take the formats that the box's cursor has now (the fixed row height), whatever the
    // rows before them inserted. All rows are one edit, so the box is laid out once, not per row.
    explicit Column(QTextEdit* box)
        : m_end(box->document()), m_blockFormat(box->textCursor().blockFormat()),
          m_charFormat(box->textCursor().charFormat())
    {
        m_end.movePosition(QTextCursor::End);
        m_end.beginEditBlock();
    }
    ~Column() { m_end.endEditBlock(); }
    Column(const Column&) = delete;
    Column& operator=(const Column&) = delete;

    void appendText(const QString& text)
    {
        newParagraph();
        m_end.insertText(text);
    }
    void appendHtml(const QString& html)
    {
        newParagraph();
        m_end.insertHtml(html);
    }

private:
    void newParagraph()
    {
        if (m_started)
            m_end.insertBlock(m_blockFormat, m_charFormat);
        else
            m_end.setCharFormat(m_charFormat);
        m_started = true;
    }

    QTextCursor m_end;
    QTextBlockFormat m_blockFormat;
    QTextCharFormat m_charFormat;
    bool m_started = false;
};

// Paragraphs appended later take the block format of the box's own cursor.
void setRowFormat(QTextEdit* box, Qt::Alignment alignment)
{
    QTextCursor cursor = box->textCursor();
    QTextBlockFormat format;
    format.setAlignment(alignment);
    format.setLineHeight(20.0, QTextBlockFormat::FixedHeight);
    cursor.setBlockFormat(format);
    box->setTextCursor(cursor);
}

void moveCursorToStart(QTextEdit* box)
{
    QTextCursor cursor = box->textCursor();
    cursor.movePosition(QTextCursor::Start, QTextCursor::MoveAnchor);
    box->setTextCursor(cursor);
}

} // namespace

show_TAVBUI::show_TAVBUI(QWidget* parent) : StatusView(parent), ui(std::make_unique<Ui::show_TAVBUI>())
{
    ui->setupUi(this);
    ui->label_2->setPixmap(
        tokenprompt::sharpPixmap(QStringLiteral(":/img/confirmTran_strip.png"), devicePixelRatioF()));

    // Catalogue and warning texts may be markup: it may name compiled-in images only.
    for (QTextEdit* box : {ui->TE_note, ui->TE_Left, ui->TE_Right})
        tokenprompt::resolveOnlyCompiledIn(box);

    tokenprompt::setLabelText(ui->Lab_title, tokenprompt::catalogueText(2013, "请核对签名信息"));
    setWindowTitle(tokenprompt::catalogueText(2013, "请核对签名信息"));
    tokenprompt::setBoxText(ui->TE_note, tokenprompt::catalogueText(30098, kNote));

    createCloseListener();

    // The left column has no scroll bar of its own: it follows the right one.
    QScrollBar* rightBar = ui->TE_Right->verticalScrollBar();
    QScrollBar* leftBar = ui->TE_Left->verticalScrollBar();
    connect(rightBar, &QScrollBar::sliderMoved, leftBar, &QScrollBar::setValue);
    connect(rightBar, &QScrollBar::valueChanged, leftBar, &QScrollBar::setValue);

    startCloseListener();

    setWarnningMsg();
    setTradeInfo();

    moveCursorToStart(ui->TE_Right);
    moveCursorToStart(ui->TE_Left);
    ui->TE_Left->setTextInteractionFlags(Qt::NoTextInteraction);
    ui->TE_Right->setTextInteractionFlags(Qt::NoTextInteraction);
    ui->TE_Right->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    presentForScreenReaders();

    ui->TE_Right->horizontalScrollBar()->setStyleSheet(
        QString::fromUtf8(tokenprompt::kHorizontalScrollBarStyle));
    ui->TE_Right->verticalScrollBar()->setStyleSheet(QString::fromUtf8(tokenprompt::kVerticalScrollBarStyle));
    ui->TE_note->verticalScrollBar()->setStyleSheet(QString::fromUtf8(tokenprompt::kVerticalScrollBarStyle));
}

show_TAVBUI::~show_TAVBUI() = default;

void show_TAVBUI::setWarnningMsg()
{
    const std::optional<std::string> warning = tokenprompt::readWarningText(tokenprompt::paths::kWarningFile);
    if (!warning)
        return;
    const QString text = QString::fromStdString(*warning);
    tokenprompt::setLabelText(ui->Lab_note, text);
    tokenprompt::setBoxText(ui->TE_note, text);
}

void show_TAVBUI::setTradeInfo()
{
    setRowFormat(ui->TE_Left, Qt::AlignRight);
    setRowFormat(ui->TE_Right, Qt::AlignLeft);

    // Every row adds one paragraph to each column, so the n-th label stays beside the n-th value.
    Column labels(ui->TE_Left);
    Column values(ui->TE_Right);
    const tokenprompt::TransactionRows transaction = tokenprompt::readMiddlewareTransaction();
    for (const tokenprompt::TransactionRow& row : transaction.rows) {
        m_accessibleRows.append(
            {fieldText(row.label).trimmed(), fieldText(row.value).trimmed(), row.emphasised});
        if (row.emphasised) {
            labels.appendHtml(emphasised("right", row.label));
            values.appendHtml(emphasised("left", row.value));
        } else {
            labels.appendText(fieldText(row.label));
            values.appendText(fieldText(row.value));
        }
    }
    if (transaction.rowsLeftOut) {
        const QString leftOut = tokenprompt::boundedPlainText(
            tokenprompt::catalogueText(2014, "……其余交易信息未显示"), tokenprompt::HiddenControls::Keep);
        m_accessibleRows.append({QString(), leftOut, false});
        labels.appendText(QStringLiteral(" "));
        values.appendText(leftOut);
    }
    labels.appendText(QStringLiteral(" "));
    values.appendText(QStringLiteral(" "));
}

void show_TAVBUI::presentForScreenReaders()
{
    // What the user is asked to do, announced with the title.
    const QString note = ui->TE_note->toPlainText().trimmed();
    setAccessibleDescription(note);
    ui->TE_note->setAccessibleName(note);
    // Read as one paragraph by its name: Qt's text interface of a text box hands out offsets past the
    // end of the text (the end of its last paragraph), which screen readers then ask about.
    tokenprompt::setAccessibleInterface(ui->TE_note, [this](QObject*) {
        return new tokenprompt::CuratedAccessible(ui->TE_note, QAccessible::Paragraph,
                                                  [] { return QList<QAccessibleInterface*>(); });
    });

    // The rows are reached from the keyboard: the label column takes the focus for the list.
    auto* cursor =
        new tokenprompt::RowCursor(ui->TE_Left, ui->TE_Right, static_cast<int>(m_accessibleRows.size()));
    ui->TE_Left->setFocus(Qt::OtherFocusReason);
    // Named apart from the window, whose title screen readers have just spoken.
    const QString name = tokenprompt::catalogueText(30100, "交易明细");
    tokenprompt::setAccessibleInterface(ui->TE_Left, [this, name, cursor](QObject* labels) {
        return new tokenprompt::TransactionRowsAccessible(static_cast<QTextEdit*>(labels), ui->TE_Right, name,
                                                          m_accessibleRows, cursor);
    });
    // The title is the window's name and the picture is decoration; the label under the note repeats
    // it, and the value column is read with the labels.
    tokenprompt::setAccessibleInterface(this, [this](QObject*) {
        return new tokenprompt::CuratedAccessible(this, QAccessible::Dialog, [this] {
            return tokenprompt::CuratedAccessible::of({ui->TE_note, ui->TE_Left});
        });
    });
}

// The transaction confirmation view: the transaction the token is about to sign, until "close".
#include "views/show_tavbui.h"
#include "ui_show_tavbui.h"

#include "multilang/wxmultilang.h"
#include "platform/paths.h"
#include "views/scrollbarstyles.h"
#include "views/sharppixmap.h"
#include "views/transactionfile.h"
#include "views/viewtextfiles.h"

#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCursor>

namespace {

const char kNote[] = "请校验USBKey显示的交易信息.   按'OK'键继续或'C'键取消\n";

// An emphasised row's label and value go between these; built by concatenation, so the row's
// bytes are never read as a format and may be of any length.
const char kParagraphStart[] = "\" style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; "
                               "margin-right:0px; -qt-block-indent:0; text-indent:0px;\"><span style=\" "
                               "font-weight:600;\">";
const char kParagraphEnd[] = "</span></p>";

QString emphasised(const char* alignment, const std::string& text)
{
    return QStringLiteral("<p align=\"") + QLatin1String(alignment) + QString::fromUtf8(kParagraphStart) +
           QString::fromUtf8(text.data(), static_cast<int>(text.size())) + QLatin1String(kParagraphEnd);
}

// A plain paragraph ends at a CR, so a CR kept from a CR LF line would push the rest of the value
// column one row down; dropping it keeps every value beside its label.
QString plain(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size())).remove(QLatin1Char('\r'));
}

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

show_TAVBUI::show_TAVBUI(QWidget* parent) : StatusView(parent), ui(new Ui::show_TAVBUI)
{
    ui->setupUi(this);
    ui->label_2->setPixmap(
        tokenprompt::sharpPixmap(QStringLiteral(":/img/confirmTran.png"), devicePixelRatioF()));

    ui->Lab_title->setText(QString::fromStdString(__(2013, "请核对签名信息")));
    setWindowTitle(QString::fromStdString(__(2013, "请核对签名信息")));
    ui->TE_note->setText(QString::fromUtf8(kNote));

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

    ui->TE_Right->horizontalScrollBar()->setStyleSheet(
        QString::fromUtf8(tokenprompt::kHorizontalScrollBarStyle));
    ui->TE_Right->verticalScrollBar()->setStyleSheet(QString::fromUtf8(tokenprompt::kVerticalScrollBarStyle));
    ui->TE_note->verticalScrollBar()->setStyleSheet(QString::fromUtf8(tokenprompt::kVerticalScrollBarStyle));
}

show_TAVBUI::~show_TAVBUI()
{
    delete ui;
}

void show_TAVBUI::setWarnningMsg()
{
    const std::optional<std::string> warning = tokenprompt::readWarningText(tokenprompt::paths::kWarningFile);
    if (!warning)
        return;
    const QString text = QString::fromStdString(*warning);
    ui->Lab_note->setText(text);
    ui->TE_note->setText(text);
}

void show_TAVBUI::setTradeInfo()
{
    setRowFormat(ui->TE_Left, Qt::AlignRight);
    setRowFormat(ui->TE_Right, Qt::AlignLeft);

    // Every row appends once to each column, so the n-th label stays beside the n-th value.
    for (const tokenprompt::TransactionRow& row :
         tokenprompt::readTransactionFile(tokenprompt::paths::kTransactionFile)) {
        if (row.emphasised) {
            ui->TE_Left->append(emphasised("right", row.label));
            ui->TE_Right->append(emphasised("left", row.value));
        } else {
            ui->TE_Left->append(plain(row.label));
            ui->TE_Right->append(plain(row.value));
        }
    }
    ui->TE_Left->append(QStringLiteral(" "));
    ui->TE_Right->append(QStringLiteral(" "));
}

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
#include "views/transactionaccessible.h"
#include "views/transactionrows.h"
#include "views/viewtextfiles.h"

#include <QScrollBar>
#include <QTableView>
#include <cstdio>

namespace {

const char kNote[] = "请校验USBKey显示的交易信息.   按'OK'键继续或'C'键取消\n";

// The label column is as wide as it always was; the values start where their column did.
constexpr int kLabelColumnWidth = 222;

} // namespace

show_TAVBUI::show_TAVBUI(QWidget* parent) : StatusView(parent), ui(std::make_unique<Ui::show_TAVBUI>())
{
    ui->setupUi(this);
    ui->label_2->setPixmap(
        tokenprompt::sharpPixmap(QStringLiteral(":/img/confirmTran_strip.png"), devicePixelRatioF()));

    // Catalogue and warning texts may be markup: it may name compiled-in images only.
    tokenprompt::resolveOnlyCompiledIn(ui->TE_note);

    tokenprompt::setLabelText(ui->Lab_title, tokenprompt::catalogueText(2013, "请核对签名信息"));
    setWindowTitle(tokenprompt::catalogueText(2013, "请核对签名信息"));
    tokenprompt::setBoxText(ui->TE_note, tokenprompt::catalogueText(30098, kNote));

    createCloseListener();
    startCloseListener();

    setWarnningMsg();
    setTradeInfo();
    presentForScreenReaders();

    ui->tableView_rows->horizontalScrollBar()->setStyleSheet(
        QString::fromUtf8(tokenprompt::kHorizontalScrollBarStyle));
    ui->tableView_rows->verticalScrollBar()->setStyleSheet(
        QString::fromUtf8(tokenprompt::kVerticalScrollBarStyle));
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
    // One model row per transaction row: its label and value are one item of the table, laid out
    // and scrolled together.
    const tokenprompt::TransactionRows transaction = tokenprompt::readMiddlewareTransaction();
    if (transaction.refused != tokenprompt::TransactionFileProblem::None)
        sayTransactionRefused(tokenprompt::describeProblem(transaction.refused));
    m_rows = new tokenprompt::TransactionRowsModel(tokenprompt::shownRows(transaction), this);
    tokenprompt::presentRows(ui->tableView_rows, m_rows, kLabelColumnWidth);
    // The rows the middleware emphasised are in sight on opening.
    if (const int emphasised = m_rows->firstEmphasisedRow(); emphasised >= 0)
        ui->tableView_rows->scrollTo(m_rows->index(emphasised, 0), QAbstractItemView::EnsureVisible);
}

void show_TAVBUI::sayTransactionRefused(const char* why)
{
    (void)std::fprintf(stderr, "tokenprompt: %s not shown: %s\n", tokenprompt::paths::kTransactionFile, why);
    // In place of the request to check the transaction, which cannot be checked: the catalogue has no
    // text for this, so it is in English, with the reason.
    tokenprompt::setBoxText(ui->TE_note,
                            QStringLiteral("This transaction cannot be shown: %1. Do not confirm it "
                                           "on the token: press C there to cancel.")
                                .arg(QString::fromUtf8(why)));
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
    auto* cursor = new tokenprompt::RowCursor(ui->tableView_rows, m_rows->rowCount());
    ui->tableView_rows->setFocus(Qt::OtherFocusReason);
    // Named apart from the window, whose title screen readers have just spoken.
    const QString name = tokenprompt::catalogueText(30100, "交易明细");
    tokenprompt::setAccessibleInterface(ui->tableView_rows, [this, name, cursor](QObject* table) {
        return new tokenprompt::TransactionRowsAccessible(static_cast<QTableView*>(table), name,
                                                          m_rows->rows(), cursor);
    });
    // The title is the window's name and the picture is decoration; the label under the note repeats
    // it.
    tokenprompt::setAccessibleInterface(this, [this](QObject*) {
        return new tokenprompt::CuratedAccessible(this, QAccessible::Dialog, [this] {
            return tokenprompt::CuratedAccessible::of({ui->TE_note, ui->tableView_rows});
        });
    });
}

// The press-OK-on-token prompt: the token's picture and one prompt text, until "close".
#include "views/countdown.h"
#include "ui_countdown.h"

#include "multilang/qtcatalogue.h"
#include "text/compiledinresources.h"
#include "views/middlewaretext.h"
#include "views/scrollbarstyles.h"
#include "views/sharppixmap.h"

#include <QScrollBar>

countdown::countdown(QWidget* parent) : StatusView(parent), ui(std::make_unique<Ui::countdown>())
{
    ui->setupUi(this);
    ui->label->setPixmap(
        tokenprompt::sharpPixmap(QStringLiteral(":/img/confirmTran_prompt.png"), devicePixelRatioF()));
    ui->Lab_note->verticalScrollBar()->setStyleSheet(QString::fromUtf8(tokenprompt::kPromptScrollBarStyle));

    // The text may come from a bank's server: its markup may name compiled-in images only.
    tokenprompt::resolveOnlyCompiledIn(ui->Lab_note);
    // The middleware's text is for this showing only: taking it empties the file.
    const std::optional<std::string> prompt = tokenprompt::takeMiddlewarePrompt();
    ui->Lab_note->setText(prompt ? QString::fromStdString(*prompt)
                                 : tokenprompt::catalogueText(1015, "请在Vexkey自带按键上,按OK继续"));
    // No title bar and the placeholder title "Dialog": the prompt is what a screen reader should announce.
    setAccessibleName(ui->Lab_note->toPlainText());

    createCloseListener();
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
    startCloseListener();
}

countdown::~countdown() = default;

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
    // Its markup is kept to a bounded subset, and characters that would disguise it are shown.
    const QString heading = tokenprompt::catalogueText(1015, "请在Vexkey自带按键上,按OK继续");
    const std::optional<std::string> prompt = tokenprompt::takeMiddlewarePrompt();
    if (prompt)
        tokenprompt::setBoxText(ui->Lab_note, QString::fromStdString(*prompt),
                                tokenprompt::HiddenControls::Show);
    else
        tokenprompt::setBoxText(ui->Lab_note, heading);
    // No title bar, but task bars, window switchers and screen readers name the window by its title:
    // always the prompt's own text, on one line, so that a text from the middleware cannot pass the
    // window off as another one. Screen readers read the middleware's text after the name.
    setWindowTitle(heading.simplified());
    setAccessibleName(heading);
    if (ui->Lab_note->toPlainText() != heading)
        setAccessibleDescription(ui->Lab_note->toPlainText());
    // Focused, the prompt would be read a second time, line by line, as a bare "read only text": it is
    // the window's name, and the window has nothing to operate.
    ui->Lab_note->setFocusPolicy(Qt::NoFocus);

    focusWindowItself();

    createCloseListener();
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
    startCloseListener();
}

countdown::~countdown() = default;

// The press-OK-on-token prompt: the token's picture and one prompt text, until "close".
#include "views/countdown.h"
#include "ui_countdown.h"

#include "channel/monitor.h"
#include "multilang/wxmultilang.h"
#include "platform/paths.h"
#include "views/scrollbarstyles.h"
#include "views/viewtextfiles.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <cstdlib>

countdown::countdown(QWidget* parent) : QDialog(parent), ui(new Ui::countdown)
{
    ui->setupUi(this);
    ui->Lab_note->verticalScrollBar()->setStyleSheet(QString::fromUtf8(tokenprompt::kPromptScrollBarStyle));

    // The middleware's text is for this showing only: taking it empties the file.
    const std::optional<std::string> prompt = tokenprompt::takePromptText(tokenprompt::paths::kPromptFile);
    ui->Lab_note->setText(
        QString::fromStdString(prompt ? *prompt : __(1015, "请在Vexkey自带按键上,按OK继续")));

    m_monitor = new monitor();
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
    connect(m_monitor, &monitor::notifyTokenEvent, this, &countdown::slotEventChange);
    m_monitor->start(QThread::InheritPriority);
}

countdown::~countdown()
{
    m_monitor->stop();
    delete m_monitor;
    delete ui;
}

void countdown::slotEventChange()
{
    std::exit(0);
}

void countdown::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

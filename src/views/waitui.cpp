// The key-generation wait view: two lines asking the user to wait, until "close".
#include "views/waitui.h"
#include "ui_waitui.h"

#include "channel/monitor.h"
#include "multilang/wxmultilang.h"

#include <QKeyEvent>
#include <cstdlib>

WaitUI::WaitUI(QWidget* parent) : QDialog(parent), ui(new Ui::WaitUI)
{
    ui->setupUi(this);
    ui->Lab_f1->setText(QString::fromStdString(__(2022, "正在产生密钥对，请稍等...\n请勿移除Vexkey！")));

    m_monitor = new monitor();
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
    connect(m_monitor, &monitor::notifyTokenEvent, this, &WaitUI::slotEventChange);
    m_monitor->start(QThread::InheritPriority);
}

WaitUI::~WaitUI()
{
    m_monitor->stop();
    delete m_monitor;
    delete ui;
}

void WaitUI::slotEventChange()
{
    std::exit(0);
}

void WaitUI::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

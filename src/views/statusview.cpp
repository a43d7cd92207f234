// What the three status views share: only the middleware ends them, through the close channel.
#include "views/statusview.h"

#include "channel/monitor.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <cstdlib>

StatusView::StatusView(QWidget* parent) : QDialog(parent) {}

StatusView::~StatusView()
{
    delete m_monitor; // waits for a running listener to stop
}

int StatusView::closeChannelError() const
{
    return m_monitor ? m_monitor->channelError() : 0;
}

void StatusView::createCloseListener()
{
    m_monitor = new monitor();
    connect(m_monitor, &monitor::notifyTokenEvent, this, &StatusView::slotEventChange);
}

void StatusView::startCloseListener()
{
    if (m_monitor->channelError() == 0)
        m_monitor->start(QThread::InheritPriority);
}

void StatusView::slotEventChange()
{
    std::exit(0);
}

void StatusView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

void StatusView::closeEvent(QCloseEvent* event)
{
    event->ignore();
}

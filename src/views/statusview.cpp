// What the three status views share: only the middleware ends them, through the close channel.
#include "views/statusview.h"

#include "channel/monitor.h"
#include "channel/privatechannel.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <cstdlib>

namespace {

// How long the listener leaves the GUI thread to act on a matched "close" before it ends the process.
constexpr int kCloseGraceMs = 300;

} // namespace

StatusView::StatusView(QWidget* parent) : QDialog(parent) {}

StatusView::~StatusView()
{
    delete m_monitor; // waits for a running listener to stop
}

int StatusView::closeChannelError() const
{
    return m_monitor ? m_monitor->channelError() : 0;
}

std::string StatusView::closeChannelProblem() const
{
    return m_monitor ? m_monitor->problem() : std::string();
}

void StatusView::createCloseListener()
{
    // The middleware's control descriptor, when it passed one, takes the place of the close FIFO.
    const int controlFd = tokenprompt::privateChannel().controlFd;
    m_monitor = controlFd >= 0 ? new monitor(controlFd) : new monitor();
    connect(m_monitor, &monitor::notifyTokenEvent, this, &StatusView::slotEventChange);
    m_monitor->endProcessOnClose(kCloseGraceMs);
}

void StatusView::focusWindowItself()
{
    // Screen readers speak a window as it becomes active, but Orca passes over an activation that
    // follows one of its own commands (flat review, say), taking it for a side effect of its key grab.
    // The focus, which Qt gives the window itself when no child takes it, is spoken whatever the last
    // key was, and adds nothing when the activation was spoken: it lands on the window just spoken.
    setFocusPolicy(Qt::StrongFocus);
}

void StatusView::startCloseListener()
{
    m_monitor->startListening(QThread::InheritPriority);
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

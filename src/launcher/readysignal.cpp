// Tells the middleware, on the ready descriptor, that the window is on screen.
#include "launcher/readysignal.h"

#include "channel/privatechannel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

namespace tokenprompt {

void ReadySignal::installWhenWanted()
{
    if (privateChannel().readyFd < 0)
        return;
    // Lives until the process ends (the application is never torn down); it leaves the filters once
    // it has written.
    static ReadySignal signal;
    QCoreApplication::instance()->installEventFilter(&signal);
}

bool ReadySignal::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose) {
        // Qt marks the window exposed before it delivers the event.
        const auto* window = qobject_cast<const QWindow*>(watched);
        if (window && window->isTopLevel() && window->isExposed()) {
            announceReady();
            QCoreApplication::instance()->removeEventFilter(this);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tokenprompt

// Tells the middleware, on the ready descriptor, that the window is on screen.
#pragma once

#include <QObject>

class QEvent;

namespace tokenprompt {

// Watches the application's windows and writes the ready line once the first top-level window is
// exposed (mapped and visible), then stops watching. Install it only when a status view's listener
// is already running, so that the line also means "listening".
class ReadySignal : public QObject
{
    Q_OBJECT

public:
    // Installs a watcher when the middleware passed a ready descriptor; does nothing otherwise.
    static void installWhenWanted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ReadySignal() = default;
};

} // namespace tokenprompt

// The close listener of a status view: ends the view when the middleware writes "close".
#pragma once

#include <QThread>

class monitor : public QThread
{
    Q_OBJECT

public:
    // Replaces whatever is at the close channel's path by a fresh FIFO (mode 0666). Leaves the
    // process's file-creation mask at 0.
    monitor();
    // Stops a running listener first.
    ~monitor() override;

    // Asks a running listener to stop and waits for it; it then ends without a signal.
    void stop();

signals:
    // Emitted at most once, from the listener thread, after "close" was read and the FIFO removed.
    void notifyTokenEvent();

protected:
    // Polls the close channel every 100 ms without blocking. Gives up at once, without a signal,
    // when the path holds no FIFO (missing, a link, or any other kind of file).
    void run() override;
};

// The close listener of a status view: ends the view when the middleware writes "close".
#pragma once

#include <QThread>

class monitor : public QThread
{
    Q_OBJECT

public:
    // Replaces whatever is at the close channel's path by a fresh FIFO (mode 0666).
    monitor();
    ~monitor() override;

    // Asks a running listener to stop and waits for it; views destroyed early call it.
    void stop();

signals:
    void notifyTokenEvent();

protected:
    void run() override;
};

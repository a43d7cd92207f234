// The close listener of a status view: ends the view when the middleware writes "close".
#pragma once

#include "channel/closefifo.h"

#include <QThread>

class monitor : public QThread
{
    Q_OBJECT

public:
    // Replaces whatever is at the close channel's path by a fresh FIFO of this user, which any
    // account may write and only this one read (mode 0622). The process's umask is left alone.
    monitor();
    // Stops a running listener first.
    ~monitor() override;

    // 0 when the close channel was made, otherwise the errno that stopped it; the listener then
    // cannot be closed through the channel and run() ends at once.
    int channelError() const;

    // Asks a running listener to stop and waits for it (at most about 100 ms); it then ends
    // without a signal.
    void stop();

signals:
    // Emitted at most once, from the listener thread, after "close" was read and the FIFO removed.
    void notifyTokenEvent();

protected:
    // Waits for the close channel to become readable, 100 ms at a time. Gives up at once, without
    // a signal, when the path no longer names the FIFO made by the constructor.
    void run() override;

private:
    tokenprompt::CloseFifo m_channel;
};

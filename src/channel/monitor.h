// The close listener of a status view: ends the view when the middleware writes "close".
#pragma once

#include "channel/closefifo.h"
#include "channel/controldescriptor.h"

#include <QThread>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

class monitor : public QThread
{
    Q_OBJECT

public:
    // Replaces whatever is at the close channel's path by a fresh FIFO of this user (mode 0600, and
    // write access for the middleware's account when the build names one), with both of its ends
    // open, ready to be read. The process's umask is left alone. From before the FIFO is made,
    // SIGTERM, SIGINT, SIGHUP and SIGQUIT remove the channel while it is this process's, then end it.
    monitor();
    // Listens on the middleware's control descriptor instead: "close" (alone, or with one line feed or
    // NUL) or its end of file ends the view. Nothing is made at a path.
    explicit monitor(int controlFd);
    // Stops a running listener first, then removes the channel while the path still names it.
    ~monitor() override;

    // 0 when the close channel was made and opened, otherwise the errno that stopped it; problem()
    // then names the step. Such a listener cannot be closed through the channel and run() ends at once.
    int channelError() const;
    // Empty, or what went wrong, for one line on standard error.
    std::string problem() const;

    // Starts the thread with the given priority and a small stack. False, with the channel removed,
    // when the thread could not be started (problem() then says so) or the channel was not made.
    bool startListening(Priority priority);

    // For a status view: once "close" was matched and the channel removed, the listener itself ends
    // the process with status 0 (quick_exit) unless the view's queued exit did so within graceMs. A
    // listener that can no longer make its channel ends the process with one line on standard error
    // and status 1. (From construction on, SIGTERM, SIGINT, SIGHUP and SIGQUIT remove the channel while
    // it is this view's before they end the process.)
    void endProcessOnClose(int graceMs);

    // Asks a running listener to stop and waits for it (at most about 100 ms); it then ends
    // without a signal, leaving the channel in place.
    void stop();

signals:
    // Emitted at most once, from the listener thread, after "close" was read and the FIFO removed.
    void notifyTokenEvent();

protected:
    // Waits for the close channel to become readable, 100 ms at a time. Between reads it checks that
    // the path still names its FIFO. When a newer view (a FIFO of this user's) has taken the path over,
    // it keeps reading its own FIFO, waits while the newer view runs and makes its channel again once
    // the path is free, so that "close" always ends the most recently started view that still runs.
    // Anything else at the path is removed and the channel made again; when it cannot be removed,
    // run() ends without a signal, channelError() and problem() say why (and a status view ends, see
    // endProcessOnClose). (A "close" written before a newer view has made its channel ends this one.)
    void run() override;

private:
    // Makes the channel again when the path is free of a running newer view; returns 0, or the errno
    // of removing what stands there, when that failed.
    int followChannel();
    void giveUp(int error);
    // The control descriptor when one was given, else the close FIFO while it is open.
    tokenprompt::CloseSource* listenedSource();
    void publishChannel();

    std::unique_ptr<tokenprompt::CloseFifo> m_channel;
    std::unique_ptr<tokenprompt::ControlDescriptor> m_control;
    tokenprompt::WriterWatch m_newerView;
    std::optional<uid_t> m_middleware;
    int m_error = 0;
    std::string m_failedStep;
    int m_graceMs = -1;
    std::atomic<bool> m_ran{false};
};

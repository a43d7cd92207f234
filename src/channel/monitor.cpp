// The close listener of a status view: ends the view when the middleware writes "close".
#include "channel/monitor.h"

#include "channel/channelsignals.h"
#include "platform/paths.h"
#include "platform/trustedowners.h"
#include "tokenprompt_config.h"

#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using tokenprompt::paths::kChannel;

namespace {

// Bounds how long stop() waits for the listener to notice, and how soon a taken-over path is noticed.
constexpr int kWaitSliceMs = 100;
constexpr std::size_t kReadBufferSize = 20;
// The listener only polls and reads: a small stack lets it start where address space is short.
constexpr uint kStackSize = 256 * 1024;

// Qt reports a thread it could not create on standard error; the program says it in its own line.
QtMessageHandler g_previousHandler = nullptr;
void dropThreadStartWarning(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (!text.startsWith(QLatin1String("QThread::start")))
        g_previousHandler(type, context, text);
}

} // namespace

monitor::monitor() : m_channel(std::make_unique<tokenprompt::CloseFifo>())
{
    const char* account = tokenprompt::config::kMiddlewareUser;
    if (*account) {
        // Looked up once: the account does not change while the process runs.
        static const std::optional<uid_t> middleware = tokenprompt::accountUid(account);
        m_middleware = middleware;
        if (!m_middleware) {
            m_error = ENOENT;
            m_failedStep = std::string("no account named ") + account;
            return;
        }
    }
    // From before the FIFO exists until the handlers know it, no ending signal may leave it behind.
    tokenprompt::removeChannelOnSignals(kChannel);
    tokenprompt::ChannelBeingMade section;
    m_error = m_channel->make(kChannel, true, m_middleware, &m_failedStep);
    if (m_error == 0)
        publishChannel();
}

monitor::monitor(int controlFd)
    : m_channel(std::make_unique<tokenprompt::CloseFifo>()),
      m_control(std::make_unique<tokenprompt::ControlDescriptor>(controlFd))
{
}

monitor::~monitor()
{
    stop();
    m_channel->remove();
    tokenprompt::ownChannel(0, 0);
}

int monitor::channelError() const
{
    return m_error;
}

std::string monitor::problem() const
{
    if (m_error == 0)
        return {};
    return m_failedStep + ": " + std::strerror(m_error);
}

bool monitor::startListening(Priority priority)
{
    if (m_error != 0)
        return false;
    setStackSize(kStackSize);
    g_previousHandler = qInstallMessageHandler(dropThreadStartWarning);
    start(priority);
    qInstallMessageHandler(g_previousHandler);
    // A thread that started is running or has run; one that could not be created has neither.
    if (isRunning() || m_ran)
        return true;
    m_error = EAGAIN;
    m_failedStep = "cannot start the listener thread";
    m_channel->remove();
    tokenprompt::ownChannel(0, 0);
    return false;
}

void monitor::endProcessOnClose(int graceMs)
{
    m_graceMs = graceMs;
}

void monitor::stop()
{
    requestInterruption();
    wait();
}

void monitor::publishChannel()
{
    tokenprompt::ownChannel(m_channel->device(), m_channel->inode());
}

tokenprompt::CloseSource* monitor::listenedSource()
{
    if (m_control)
        return m_control.get();
    return m_channel->isOpen() ? m_channel.get() : nullptr;
}

int monitor::followChannel()
{
    if (m_channel->isAtPath())
        return 0;
    if (m_newerView.isWatching()) {
        if (!m_newerView.writersGone())
            return 0; // the newer view still runs: "close" is for it
        // Its maker ended without removing it (killed): nothing can read it any more.
        if (m_newerView.isAtPath(kChannel))
            ::unlink(kChannel);
        m_newerView.stop();
    }
    // Only a FIFO of this user's can be a newer view's channel. Anything else is removed without
    // following it, as a starting view removes it: a file that a middleware's write left, a link,
    // another account's FIFO, which would read the user's "close".
    struct stat st = {};
    if (::lstat(kChannel, &st) == 0) {
        if (S_ISFIFO(st.st_mode) && st.st_uid == ::geteuid() && m_newerView.watch(kChannel))
            return 0;
        if (::unlink(kChannel) != 0 && errno != ENOENT)
            return errno;
    }
    auto fresh = std::make_unique<tokenprompt::CloseFifo>();
    std::string step;
    tokenprompt::ChannelBeingMade section;
    // Made only where nothing stands: a view that started meanwhile keeps the path.
    if (fresh->make(kChannel, false, m_middleware, &step) == 0) {
        // Closing the old FIFO tells older views that wait on it to look at the path again.
        m_channel = std::move(fresh);
        publishChannel();
    }
    return 0;
}

void monitor::giveUp(int error)
{
    m_error = error;
    m_failedStep = "cannot remove what stands there";
    m_channel->remove();
    tokenprompt::ownChannel(0, 0);
    if (m_graceMs < 0)
        return;
    // Nothing could close the view any more: it ends as a view that could not make its channel.
    (void)std::fprintf(stderr, "tokenprompt: close channel %s: %s\n", kChannel, problem().c_str());
    std::quick_exit(1);
}

void monitor::run()
{
    m_ran = true;
    if (m_error != 0)
        return;

    char buffer[kReadBufferSize];
    for (;;) {
        if (isInterruptionRequested())
            return;
        // Cleared before every read, so a leftover byte of an earlier message cannot spoil a match.
        std::memset(buffer, 0, sizeof buffer);
        // The old FIFO is still read after a takeover: a middleware that opened it before may write.
        if (tokenprompt::CloseSource* source = listenedSource()) {
            const ssize_t length = source->waitAndRead(buffer, sizeof buffer, kWaitSliceMs);
            // A control descriptor's end: the middleware gave up or died, and nothing else can end the view.
            if (length == tokenprompt::CloseSource::kEnded || source->isCloseMessage(buffer, length))
                break;
        } else {
            QThread::msleep(kWaitSliceMs);
        }
        if (!m_control) {
            if (const int error = followChannel()) {
                giveUp(error);
                return;
            }
        }
    }

    m_channel->remove();
    tokenprompt::ownChannel(0, 0);
    emit notifyTokenEvent();
    if (m_graceMs >= 0) {
        // The view's queued exit normally ends the process first; a GUI thread stuck in a blocking
        // call would keep a window up that nothing can end.
        QThread::msleep(static_cast<unsigned long>(m_graceMs));
        // No static destructors while the GUI thread still runs; at_quick_exit handlers do run.
        std::quick_exit(0);
    }
}

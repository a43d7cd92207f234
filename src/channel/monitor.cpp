// The close listener of a status view: ends the view when the middleware writes "close".
#include "channel/monitor.h"

#include "platform/paths.h"

#include <cstring>

using tokenprompt::paths::kChannel;

namespace {

// Bounds how long stop() waits for the listener to notice.
constexpr int kWaitSliceMs = 100;
constexpr std::size_t kReadBufferSize = 20;

// The five letters must stand alone at the start of a read: a sixth byte other than NUL
// ("close\n", "closeclose") is another message.
bool isCloseMessage(const char* buffer, ssize_t length)
{
    return length > 0 && std::memcmp(buffer, "close\0", 6) == 0;
}

} // namespace

monitor::monitor() : m_channel(kChannel) {}

monitor::~monitor()
{
    stop();
}

int monitor::channelError() const
{
    return m_channel.error();
}

void monitor::stop()
{
    requestInterruption();
    wait();
}

void monitor::run()
{
    if (!m_channel.open())
        return;

    char buffer[kReadBufferSize];
    for (;;) {
        if (isInterruptionRequested()) {
            m_channel.close();
            return;
        }
        // Cleared before every read, so a leftover byte of an earlier message cannot spoil a match.
        std::memset(buffer, 0, sizeof buffer);
        if (isCloseMessage(buffer, m_channel.waitAndRead(buffer, sizeof buffer, kWaitSliceMs)))
            break;
    }

    m_channel.remove();
    emit notifyTokenEvent();
}

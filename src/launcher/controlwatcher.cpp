// Ends a PIN dialog, notice box or file chooser when the middleware says "close" on its control
// descriptor, or closes it (gave up, or died).
#include "launcher/controlwatcher.h"

#include <cstring>
#include <utility>

namespace tokenprompt {
namespace {

// As the close listener reads: a message is what one read brings.
constexpr std::size_t kReadBufferSize = 20;

} // namespace

ControlWatcher::ControlWatcher(int fd, std::function<void()> onClose, QObject* parent)
    : QObject(parent), m_control(fd), m_notifier(fd, QSocketNotifier::Read), m_onClose(std::move(onClose))
{
    connect(&m_notifier, &QSocketNotifier::activated, this, &ControlWatcher::readControl);
}

void ControlWatcher::readControl()
{
    char buffer[kReadBufferSize];
    std::memset(buffer, 0, sizeof buffer);
    const ssize_t length = m_control.waitAndRead(buffer, sizeof buffer, 0);
    if (length != CloseSource::kEnded && !m_control.isCloseMessage(buffer, length))
        return;
    // A descriptor at its end stays readable: without this the handler would run again and again.
    m_notifier.setEnabled(false);
    if (m_onClose)
        std::exchange(m_onClose, nullptr)();
}

} // namespace tokenprompt

// The close listener of a status view: ends the view when the middleware writes "close".
#include "channel/monitor.h"

#include "platform/paths.h"
#include "platform/safefile.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using tokenprompt::paths::kChannel;

namespace {

constexpr unsigned long kPollIntervalUs = 100000;
constexpr std::size_t kReadBufferSize = 20;

// The five letters must stand alone at the start of a read: a sixth byte other than NUL
// ("close\n", "closeclose") is another message.
bool isCloseMessage(const char* buffer, ssize_t length)
{
    return length > 0 && std::memcmp(buffer, "close\0", 6) == 0;
}

} // namespace

monitor::monitor()
{
    if (::access(kChannel, F_OK) == 0)
        ::unlink(kChannel);
    // The middleware runs as another user and must be able to open the channel for writing.
    ::umask(0);
    ::mkfifo(kChannel, 0666);
}

monitor::~monitor()
{
    stop();
}

void monitor::stop()
{
    requestInterruption();
    wait();
}

void monitor::run()
{
    char buffer[kReadBufferSize];
    const int fd = tokenprompt::openFifoForReading(kChannel);
    if (fd < 0)
        return;

    for (;;) {
        if (isInterruptionRequested()) {
            ::close(fd);
            return;
        }
        // Cleared before every read, so a leftover byte of an earlier message cannot spoil a match.
        std::memset(buffer, 0, sizeof buffer);
        const ssize_t length = ::read(fd, buffer, sizeof buffer);
        if (isCloseMessage(buffer, length))
            break;
        QThread::usleep(kPollIntervalUs);
    }

    ::close(fd);
    ::unlink(kChannel);
    emit notifyTokenEvent();
}

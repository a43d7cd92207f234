// The one descriptor of a call that the caller drives from its own loop.
#include "client/calldescriptor.h"

#include "client/descriptors.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace tokenprompt::client {
namespace {

// How often the caller is woken when a descriptor could not be copied: it then steps the call on time
// all the same, and the call's own poll looks at every descriptor.
constexpr int kFallbackWakeMs = 5;

bool add(int epollFd, int fd)
{
    epoll_event event = {};
    event.events = EPOLLIN;
    event.data.fd = fd;
    return ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) == 0;
}

} // namespace

CallDescriptor::~CallDescriptor()
{
    forget();
    if (m_timerFd >= 0)
        ::close(m_timerFd);
    if (m_epollFd >= 0)
        ::close(m_epollFd);
}

int CallDescriptor::open()
{
    m_epollFd = aboveStandardStreams(::epoll_create1(EPOLL_CLOEXEC));
    if (m_epollFd < 0)
        return errno;
    m_timerFd = aboveStandardStreams(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
    if (m_timerFd < 0)
        return errno;
    if (!add(m_epollFd, m_timerFd))
        return errno;
    return 0;
}

void CallDescriptor::forget()
{
    for (std::size_t i = 0; i < m_count; ++i) {
        (void)::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, m_copies[i], nullptr);
        ::close(m_copies[i]);
    }
    m_count = 0;
}

void CallDescriptor::arm(int wakeMs)
{
    // Setting the timer also clears the expiries it had: it is readable again only at the new time.
    itimerspec when = {};
    if (wakeMs == 0)
        when.it_value.tv_nsec = 1; // at once
    else if (wakeMs > 0)
        when.it_value = {wakeMs / 1000, static_cast<long>(wakeMs % 1000) * 1000000L};
    (void)::timerfd_settime(m_timerFd, 0, &when, nullptr);
}

void CallDescriptor::watch(const int* fds, std::size_t count, int wakeMs)
{
    if (m_epollFd < 0)
        return;
    forget();
    bool complete = count <= kMaxWatched;
    for (std::size_t i = 0; i < count && i < kMaxWatched; ++i) {
        const int copy = ::fcntl(fds[i], F_DUPFD_CLOEXEC, kFirstOwnFd);
        if (copy < 0) {
            complete = false;
            continue;
        }
        if (!add(m_epollFd, copy)) {
            ::close(copy);
            complete = false;
            continue;
        }
        m_copies[m_count++] = copy;
    }
    if (!complete && (wakeMs < 0 || wakeMs > kFallbackWakeMs))
        wakeMs = kFallbackWakeMs;
    arm(wakeMs);
}

} // namespace tokenprompt::client

// A point on the monotonic clock that a call must not wait past.
#pragma once

#include <ctime>

namespace tokenprompt::client {

class Deadline
{
public:
    // timeoutMs < 0: never.
    explicit Deadline(int timeoutMs) : m_never(timeoutMs < 0)
    {
        if (m_never)
            return;
        ::clock_gettime(CLOCK_MONOTONIC, &m_at);
        m_at.tv_sec += timeoutMs / 1000;
        m_at.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        if (m_at.tv_nsec >= 1000000000L) {
            m_at.tv_nsec -= 1000000000L;
            ++m_at.tv_sec;
        }
    }

    bool never() const { return m_never; }
    // Milliseconds left, rounded up: -1 for never, 0 once passed. Suits poll()'s timeout.
    int remainingMs() const
    {
        if (m_never)
            return -1;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long long left =
            (static_cast<long long>(m_at.tv_sec) - now.tv_sec) * 1000000000LL + (m_at.tv_nsec - now.tv_nsec);
        if (left <= 0)
            return 0;
        const long long ms = (left + 999999) / 1000000;
        return ms > 0x7fffffffLL ? 0x7fffffff : static_cast<int>(ms);
    }
    bool passed() const { return remainingMs() == 0; }
    // The earlier of this and another timeout from now.
    Deadline earlier(int timeoutMs) const
    {
        const int left = remainingMs();
        return Deadline(left < 0 || (timeoutMs >= 0 && timeoutMs < left) ? timeoutMs : left);
    }

private:
    bool m_never;
    timespec m_at{};
};

} // namespace tokenprompt::client

// The one descriptor of a call that the caller drives from its own loop (tp_call_fd): an epoll set of
// copies of the descriptors the call waits on and a timer for its next deadline, so that it is
// readable exactly when the call has something to do.
#pragma once

#include <cstddef>

namespace tokenprompt::client {

class CallDescriptor
{
public:
    static constexpr std::size_t kMaxWatched = 8;

    CallDescriptor() = default;
    ~CallDescriptor();
    CallDescriptor(const CallDescriptor&) = delete;
    CallDescriptor& operator=(const CallDescriptor&) = delete;

    // Makes the epoll set and its timer. Returns 0 or an errno (EMFILE, ENOMEM).
    int open();
    int fd() const { return m_epollFd; }
    // From now on readable while one of fds (at most kMaxWatched) is, or once wakeMs have passed
    // (< 0: never; 0: at once, and until the next watch()). The set holds copies of fds, which leave it
    // when the next watch() replaces them: a descriptor the call closes meanwhile can neither stay in
    // the set (another process may hold a copy of it) nor take another's place.
    void watch(const int* fds, std::size_t count, int wakeMs);

private:
    void forget();
    void arm(int wakeMs);

    int m_epollFd = -1;
    int m_timerFd = -1;
    int m_copies[kMaxWatched] = {};
    std::size_t m_count = 0;
};

} // namespace tokenprompt::client

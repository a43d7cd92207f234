// A status view ended by a signal takes its close channel with it.
#include "channel/channelsignals.h"

#include <atomic>
#include <cerrno>
#include <initializer_list>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tokenprompt {
namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// Read by the handler: lock-free atomics and a pointer set before any handler is installed.
std::atomic<dev_t> g_device{0};
std::atomic<ino_t> g_inode{0};
const char* g_path = nullptr;
// Sections that are making a channel, the signal left to them (0: none), and whether a handler has
// set out to end the process.
std::atomic<int> g_sections{0};
std::atomic<int> g_deferred{0};
std::atomic<bool> g_ending{false};

static_assert(std::atomic<dev_t>::is_always_lock_free && std::atomic<ino_t>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

sigset_t endingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kEndingSignals)
        sigaddset(&set, signal);
    return set;
}

// Only async-signal-safe calls: lstat, unlink, sigaction, raise.
void removeChannelAndDie(int signal)
{
    const ino_t inode = g_inode.load();
    struct stat st = {};
    if (g_path && inode != 0 && ::lstat(g_path, &st) == 0 && st.st_dev == g_device.load() &&
        st.st_ino == inode)
        ::unlink(g_path);
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // The signal stays blocked in this thread until the handler returns (or the section unblocks it),
    // and then ends the process as if no handler had been there.
    (void)::raise(signal); // cannot fail for a valid signal
}

// True when a section will end the process; false when the caller must, because the sections ended
// before they could see the signal.
bool leaveToSection(int signal)
{
    int none = 0;
    if (!g_deferred.compare_exchange_strong(none, signal))
        return true; // an earlier signal is left to them already
    if (g_sections.load() > 0)
        return true;
    // The last section ended meanwhile: it took the signal, or it is taken back here.
    return g_deferred.exchange(0) != signal;
}

void onEndingSignal(int signal)
{
    const int savedErrno = errno;
    if (g_sections.load() > 0 && leaveToSection(signal)) {
        errno = savedErrno;
        return;
    }
    g_ending.store(true);
    // A section that began meanwhile waits for the end, or ends the process itself.
    if (g_sections.load() > 0 && leaveToSection(signal)) {
        errno = savedErrno;
        return;
    }
    removeChannelAndDie(signal);
    errno = savedErrno;
}

// Leaves a section; the last one to leave ends the process when a signal was left to it.
void leaveSection()
{
    if (g_sections.fetch_sub(1) != 1)
        return;
    if (const int signal = g_deferred.exchange(0))
        removeChannelAndDie(signal);
}

} // namespace

void removeChannelOnSignals(const char* path)
{
    g_path = path;
    struct sigaction action = {};
    action.sa_handler = onEndingSignal;
    action.sa_mask = endingSignals();
    for (const int signal : kEndingSignals) {
        struct sigaction previous = {};
        // A signal that the starting process chose to ignore (nohup) stays ignored.
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
}

void ownChannel(dev_t device, ino_t inode)
{
    g_inode.store(0); // never a moment with the new device and the old inode
    g_device.store(device);
    g_inode.store(inode);
}

ChannelBeingMade::ChannelBeingMade()
{
    const sigset_t blocked = endingSignals();
    ::pthread_sigmask(SIG_BLOCK, &blocked, &m_previousMask);
    g_sections.fetch_add(1);
    if (g_ending.load()) {
        // A handler has set out to end the process: nothing more is made. A signal left to this section
        // is raised here and delivered once the mask is back.
        leaveSection();
        ::pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
        for (;;)
            ::pause();
    }
}

ChannelBeingMade::~ChannelBeingMade()
{
    leaveSection();
    // A signal raised above, or one sent to this thread meanwhile, is delivered here.
    ::pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
}

} // namespace tokenprompt

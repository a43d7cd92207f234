// What the process undoes when TERM, INT, HUP or QUIT ends it.
#include "platform/endingsignals.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace tokenprompt {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
// The runtime directory and the close channel; room to spare.
constexpr int kMaxCleanups = 4;

// Read by the handler: lock-free atomics only. A step is stored before the count that makes it seen.
std::array<std::atomic<SignalCleanup>, kMaxCleanups> g_cleanups{};
std::atomic<int> g_count{0};
// Sections holding the signals, the signal left to them (0: none), and whether a handler has set out
// to end the process.
std::atomic<int> g_sections{0};
std::atomic<int> g_deferred{0};
std::atomic<bool> g_ending{false};

static_assert(std::atomic<SignalCleanup>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

// Only async-signal-safe calls: the steps, sigaction, raise.
void cleanUpAndDie(int signal)
{
    for (int index = g_count.load(); index-- > 0;)
        g_cleanups[static_cast<std::size_t>(index)].load()();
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
    cleanUpAndDie(signal);
    errno = savedErrno;
}

// Leaves a section; the last one to leave ends the process when a signal was left to it.
void leaveSection()
{
    if (g_sections.fetch_sub(1) != 1)
        return;
    if (const int signal = g_deferred.exchange(0))
        cleanUpAndDie(signal);
}

void installHandler()
{
    struct sigaction action = {};
    action.sa_handler = onEndingSignal;
    // Another of the four arriving while the handler runs waits for it.
    action.sa_mask = endingSignals();
    for (const int signal : kSignals) {
        struct sigaction previous = {};
        // A signal that the starting process chose to ignore stays ignored.
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
}

} // namespace

bool cleanUpOnEndingSignals(SignalCleanup cleanup)
{
    // Steps are added from the GUI thread and from a view's listener; only the handler reads lock-free.
    static std::mutex adding;
    const std::lock_guard<std::mutex> guard(adding);
    const int count = g_count.load();
    for (int index = 0; index < count; ++index)
        if (g_cleanups[static_cast<std::size_t>(index)].load() == cleanup)
            return true;
    if (count == kMaxCleanups)
        return false;
    g_cleanups[static_cast<std::size_t>(count)].store(cleanup);
    g_count.store(count + 1);
    if (count == 0)
        installHandler();
    return true;
}

sigset_t endingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kSignals)
        sigaddset(&set, signal);
    return set;
}

EndingSignalsHeld::EndingSignalsHeld()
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

EndingSignalsHeld::~EndingSignalsHeld()
{
    leaveSection();
    // A signal raised above, or one sent to this thread meanwhile, is delivered here.
    ::pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
}

} // namespace tokenprompt

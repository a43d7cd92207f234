// What the process undoes when TERM, INT, HUP or QUIT ends it.
#include "platform/endingsignals.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace tokenprompt {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
// The runtime directory and the close channel; room to spare.
constexpr int kMaxCleanups = 4;

// Read by the handler: lock-free atomics only. A step is stored before the count that makes it seen.
std::array<std::atomic<SignalCleanup>, kMaxCleanups> g_cleanups{};
std::atomic<int> g_count{0};

static_assert(std::atomic<SignalCleanup>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

void cleanUpAndDie(int signal)
{
    const int savedErrno = errno;
    for (int index = g_count.load(); index-- > 0;)
        g_cleanups[static_cast<std::size_t>(index)].load()();
    // SA_RESETHAND has restored the default action; the signal stays blocked until the handler
    // returns, and then ends the process as if no handler had been there.
    (void)::raise(signal); // cannot fail for a valid signal
    errno = savedErrno;
}

void installHandler()
{
    struct sigaction action = {};
    action.sa_handler = cleanUpAndDie;
    action.sa_flags = static_cast<int>(SA_RESETHAND); // the header spells it as an unsigned constant
    // Another of the four arriving while the steps run waits for them.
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

} // namespace tokenprompt

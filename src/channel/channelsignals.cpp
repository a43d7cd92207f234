// A status view ended by a signal takes its close channel with it.
#include "channel/channelsignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

namespace tokenprompt {
namespace {

// Read by the handler: lock-free atomics and a pointer set before any handler is installed.
std::atomic<dev_t> g_device{0};
std::atomic<ino_t> g_inode{0};
const char* g_path = nullptr;

static_assert(std::atomic<dev_t>::is_always_lock_free && std::atomic<ino_t>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

// Only async-signal-safe calls: lstat, unlink, raise.
void removeChannelAndDie(int signal)
{
    const int savedErrno = errno;
    const ino_t inode = g_inode.load();
    struct stat st = {};
    if (g_path && inode != 0 && ::lstat(g_path, &st) == 0 && st.st_dev == g_device.load() &&
        st.st_ino == inode)
        ::unlink(g_path);
    // SA_RESETHAND has restored the default action; the signal stays blocked until the handler
    // returns, and then ends the process as if no handler had been there.
    (void)::raise(signal); // cannot fail for a valid signal
    errno = savedErrno;
}

} // namespace

void removeChannelOnSignals(const char* path)
{
    g_path = path;
    struct sigaction action = {};
    action.sa_handler = removeChannelAndDie;
    action.sa_flags = static_cast<int>(SA_RESETHAND); // the header spells it as an unsigned constant
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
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

} // namespace tokenprompt

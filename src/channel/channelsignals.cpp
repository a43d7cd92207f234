// A status view ended by a signal takes its close channel with it.
#include "channel/channelsignals.h"

#include "platform/endingsignals.h"

#include <atomic>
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

// Only async-signal-safe calls: lstat, unlink.
void removeOwnedChannel()
{
    const ino_t inode = g_inode.load();
    struct stat st = {};
    if (g_path && inode != 0 && ::lstat(g_path, &st) == 0 && st.st_dev == g_device.load() &&
        st.st_ino == inode)
        ::unlink(g_path);
}

} // namespace

void removeChannelOnSignals(const char* path)
{
    g_path = path;
    // The process's one handler for these signals; the step cannot be refused (two in the program).
    (void)cleanUpOnEndingSignals(removeOwnedChannel);
}

void ownChannel(dev_t device, ino_t inode)
{
    g_inode.store(0); // never a moment with the new device and the old inode
    g_device.store(device);
    g_inode.store(inode);
}

} // namespace tokenprompt

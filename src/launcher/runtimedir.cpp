// A runtime directory of the process's own where the environment gives none.
#include "launcher/runtimedir.h"

#include "platform/endingsignals.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tokenprompt {
namespace {

constexpr char kTemplate[] = "/tmp/tokenprompt-runtime-XXXXXX";
char g_dir[sizeof kTemplate] = {};
std::atomic<bool> g_made{false};

static_assert(std::atomic<bool>::is_always_lock_free, "read by the signal handler");

// Deeper than anything a library makes there (D-Bus: dbus-1/services/); what lies below stays.
constexpr int kMaxDepth = 8;

bool removeEntry(int dir, const char* name, dev_t device, int depth);

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes the entries of the open directory dir, depth first, without following links or leaving the
// file system of device: what a library put there, never what a link inside points to. Only
// async-signal-safe calls (openat, fstatat, unlinkat, close, and the getdents64 system call), no
// memory from the heap: it also runs in the signal handler. An entry that cannot go leaves its
// directory in place; the rest still goes.
void removeEntries(int dir, dev_t device, int depth)
{
    alignas(dirent64) char buffer[1024];
    // Entries removed while the directory is read may hide others from that reading: another pass,
    // for as long as a pass removes something.
    for (bool removedAny = true; removedAny;) {
        removedAny = false;
        ::lseek(dir, 0, SEEK_SET);
        ssize_t length = 0;
        while ((length = ::getdents64(dir, buffer, sizeof buffer)) > 0) {
            for (ssize_t offset = 0; offset < length;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
                offset += entry->d_reclen;
                if (!isDotOrDotDot(entry->d_name) && removeEntry(dir, entry->d_name, device, depth))
                    removedAny = true;
            }
        }
    }
}

bool removeEntry(int dir, const char* name, dev_t device, int depth)
{
    struct stat info = {};
    if (::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(dir, name, 0) == 0;
    if (info.st_dev != device || depth >= kMaxDepth)
        return false;
    const int inner = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0)
        return false;
    removeEntries(inner, device, depth + 1);
    ::close(inner);
    return ::unlinkat(dir, name, AT_REMOVEDIR) == 0;
}

} // namespace

void providePrivateRuntimeDir()
{
    const char* given = std::getenv("XDG_RUNTIME_DIR");
    if ((given && *given) || g_made.load())
        return;
    // The process's handler for TERM, INT, HUP and QUIT removes the directory too.
    (void)cleanUpOnEndingSignals(removePrivateRuntimeDir);
    bool made = false;
    {
        // None of those between making the directory and marking it made.
        const EndingSignalsHeld held;
        // mkdtemp makes it 0700 and never reuses an existing name; it fills in the template it is given.
        std::memcpy(g_dir, kTemplate, sizeof kTemplate);
        made = ::mkdtemp(g_dir) != nullptr;
        g_made.store(made);
    }
    if (!made)
        return;
    ::setenv("XDG_RUNTIME_DIR", g_dir, 1);
    // Registering fails only past 32 handlers; the directory would then stay, which is all.
    (void)std::atexit(removePrivateRuntimeDir);
    // The close listener ends a view whose GUI thread is stuck with quick_exit.
    (void)std::at_quick_exit(removePrivateRuntimeDir);
}

void removePrivateRuntimeDir()
{
    if (!g_made.exchange(false))
        return;
    const int dir = ::open(g_dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return;
    struct stat info = {};
    if (::fstat(dir, &info) == 0)
        removeEntries(dir, info.st_dev, 1);
    ::close(dir);
    ::rmdir(g_dir);
}

} // namespace tokenprompt

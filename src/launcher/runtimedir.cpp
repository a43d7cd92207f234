// A runtime directory of the process's own where the environment gives none.
#include "launcher/runtimedir.h"

#include <cstdio>
#include <cstdlib>
#include <ftw.h>

namespace tokenprompt {
namespace {

char g_dir[] = "/tmp/tokenprompt-runtime-XXXXXX";
bool g_made = false;

constexpr int kOpenDirectories = 8;

int removeEntry(const char* path, const struct stat*, int, FTW*)
{
    // An entry that cannot go leaves its directory in place; the rest still goes.
    (void)std::remove(path);
    return 0;
}

} // namespace

void providePrivateRuntimeDir()
{
    const char* given = std::getenv("XDG_RUNTIME_DIR");
    if ((given && *given) || g_made)
        return;
    // mkdtemp makes it 0700 and never reuses an existing name.
    if (!::mkdtemp(g_dir))
        return;
    g_made = true;
    ::setenv("XDG_RUNTIME_DIR", g_dir, 1);
    // Registering fails only past 32 handlers; the directory would then stay, which is all.
    (void)std::atexit(removePrivateRuntimeDir);
    // The close listener ends a view whose GUI thread is stuck with quick_exit.
    (void)std::at_quick_exit(removePrivateRuntimeDir);
}

void removePrivateRuntimeDir()
{
    if (!g_made)
        return;
    g_made = false;
    // Depth first, without following links or leaving the file system: what a library put there
    // (D-Bus makes dbus-1/), never what a link inside points to.
    (void)::nftw(g_dir, removeEntry, kOpenDirectories, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

} // namespace tokenprompt

// A runtime directory of the process's own where the environment gives none.
#include "launcher/runtimedir.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace tokenprompt {
namespace {

char g_dir[] = "/tmp/tokenprompt-runtime-XXXXXX";
bool g_made = false;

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
    // Only this process writes there, and only plain entries (sockets, lock files).
    const int fd = ::open(g_dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* dir = ::fdopendir(fd)) {
            while (const dirent* entry = ::readdir(dir))
                ::unlinkat(fd, entry->d_name, 0);
            ::closedir(dir);
        } else {
            ::close(fd);
        }
    }
    ::rmdir(g_dir);
}

} // namespace tokenprompt

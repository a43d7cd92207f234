/*
 * Resolves a logind session to the account that owns it and to a freshly built environment for a
 * program started on that desktop. An id is settled first, then logind must report an open, local,
 * graphical user session. Display and bus values are gathered in falling order of preference:
 * logind, the session leader's environment, the session's other processes, and last the well-known
 * paths under the runtime and home directories. Each source fills only what is still empty, so the
 * order of those steps decides which value wins. Results are built in locals and moved to the
 * caller on success, so a failed lookup leaves the caller's structure as it was.
 */
#include "client/sessionlookup.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <systemd/sd-login.h>
#include <unistd.h>

namespace tokenprompt::client {
namespace {

// logind writes one file per session; sd-login reads the same files, but offers no getter for the
// leader in every systemd release we build against.
constexpr const char kSessionFiles[] = "/run/systemd/sessions/";
constexpr const char kRuntimeDirs[] = "/run/user/";
constexpr const char kDefaultPath[] = "PATH=/usr/local/bin:/usr/bin:/bin";
// Whether a bus address taken from a session's processes only names local sockets: every address of
// the list is unix:path= or unix:abstract=. Other transports run a file of the user's (unixexec:) as
// the program, or leave the machine.
bool isLocalBusAddress(const std::string& addresses)
{
    // An empty list counts as not local; the caller then clears a string that is already empty,
    // which changes nothing.
    if (addresses.empty())
        return false;
    std::size_t begin = 0;
    for (;;) {
        // One address per turn: "unix:path=/run/user/1000/bus;tcp:host=h" passes the first turn
        // and fails on the second, so the whole list is refused. A trailing ';' leaves an empty
        // last address, which is refused too.
        const std::size_t end = addresses.find(';', begin);
        const std::string address = addresses.substr(begin, end == std::string::npos ? end : end - begin);
        if (address.compare(0, 10, "unix:path=") != 0 && address.compare(0, 14, "unix:abstract=") != 0)
            return false;
        if (end == std::string::npos)
            return true;
        begin = end + 1;
    }
}

// An environment block larger than this is not a session's: read no further.
constexpr std::size_t kEnvironLimit = 1 << 20;

// sd-login hands out strings from malloc, so they must go back through free, not delete.
struct FreeDeleter
{
    void operator()(char* p) const noexcept { std::free(p); }
};
using LoginString = std::unique_ptr<char, FreeDeleter>;

// sd-login's "no such session/seat" and "no value" errors all mean: no usable session.
int lookupError(int sdResult)
{
    // sd-login returns a negative errno: -ENXIO comes out as ENOENT, while -ENOMEM comes out as
    // ENOMEM.
    const int e = -sdResult;
    return e == ENXIO || e == ENODATA || e == ENOENT ? ENOENT : e;
}

// Accepts 1 to 64 letters or digits. The id is later appended to the session files' directory, so
// a '/' or '.' must not get through.
bool validSessionId(const char* id)
{
    const std::size_t n = std::strlen(id);
    if (n == 0 || n > 64)
        return false;
    // The cast matters: isalnum is undefined for a negative char, which a byte above 127 can be.
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isalnum(static_cast<unsigned char>(id[i])))
            return false;
    return true;
}

// Reads to end of file instead of asking for a size, because files in /proc report a size of 0.
// O_NOFOLLOW makes the open fail if the last path component is a symbolic link.
bool readWhole(const std::string& path, std::string* content)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    char chunk[4096];
    ssize_t got;
    // The limit is tested after each read, so the content may pass it by less than one chunk.
    // Stopping there still returns true, with the content cut short.
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0 && content->size() < kEnvironLimit)
        content->append(chunk, static_cast<std::size_t>(got));
    ::close(fd);
    return got >= 0;
}

// The value of NAME in a block of entries that end at `separator`, or empty.
std::string valueIn(const std::string& block, char separator, const char* name)
{
    const std::string prefix = std::string(name) + '=';
    std::size_t at = 0;
    while (at < block.size()) {
        std::size_t end = block.find(separator, at);
        if (end == std::string::npos)
            end = block.size();
        // The entry must be longer than the prefix: "NAME=" with nothing after it is skipped and
        // the search goes on to a later entry of the same name.
        if (block.compare(at, prefix.size(), prefix) == 0 && end - at > prefix.size())
            return block.substr(at + prefix.size(), end - at - prefix.size());
        at = end + 1;
    }
    return {};
}

// Returns 0 when the file cannot be read or holds no usable leader, and the caller then skips this
// source.
pid_t sessionLeader(const std::string& id)
{
    std::string file;
    if (!readWhole(kSessionFiles + id, &file))
        return 0;
    const std::string leader = valueIn(file, '\n', "LEADER");
    char* end = nullptr;
    const long pid = std::strtol(leader.c_str(), &end, 10);
    // strtol on an empty string also stops at the terminating zero, hence the separate test for
    // empty. Trailing characters and pids 0 and 1 are refused.
    return !leader.empty() && *end == '\0' && pid > 1 ? static_cast<pid_t>(pid) : 0;
}

// The values a display manager or compositor sets, which logind does not keep.
struct ProcessVariables
{
    std::string display, waylandDisplay, xauthority, busAddress;

    // All four values are required, so in an X11 session without WAYLAND_DISPLAY the search runs
    // through the whole of /proc.
    bool complete() const
    {
        return !display.empty() && !waylandDisplay.empty() && !xauthority.empty() && !busAddress.empty();
    }
    // Takes what is still missing from the environment of pid, when it runs as the user or root (a
    // recycled leader id of another account is not asked).
    void takeFrom(pid_t pid, uid_t uid)
    {
        const std::string dir = "/proc/" + std::to_string(pid);
        struct stat st
        {
        };
        std::string environ;
        if (::stat(dir.c_str(), &st) != 0 || (st.st_uid != uid && st.st_uid != 0) ||
            !readWhole(dir + "/environ", &environ))
            return;
        const std::pair<std::string*, const char*> wanted[] = {{&display, "DISPLAY"},
                                                               {&waylandDisplay, "WAYLAND_DISPLAY"},
                                                               {&xauthority, "XAUTHORITY"},
                                                               {&busAddress, "DBUS_SESSION_BUS_ADDRESS"}};
        // Values already set are kept, so logind's display and the leader's variables win over
        // those of later processes.
        for (const auto& [value, name] : wanted)
            if (value->empty())
                *value = valueIn(environ, '\0', name);
        // Clearing a refused address leaves the slot open for the next process or for the user bus
        // fallback. An address kept from an earlier process passes again.
        if (!isLocalBusAddress(busAddress))
            busAddress.clear();
    }
    // The session's other processes, in /proc order, until every value is found.
    void takeFromSessionProcesses(const std::string& id, uid_t uid)
    {
        std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
        if (!proc)
            return;
        while (const dirent* entry = ::readdir(proc.get())) {
            if (complete())
                return;
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            // Names such as "self" or "." do not parse as a number to their end and are skipped.
            if (*end != '\0' || pid <= 1)
                continue;
            char* session = nullptr;
            // Fails for a process that belongs to no session or has ended since the directory was
            // read; neither stops the search.
            if (sd_pid_get_session(static_cast<pid_t>(pid), &session) < 0)
                continue;
            const LoginString owned(session);
            if (id == owned.get())
                takeFrom(static_cast<pid_t>(pid), uid);
        }
    }
};

// Uses lstat, so a symbolic link does not count as the file it points to. The fallback paths are
// used only when the user owns them.
bool isKind(const std::string& path, mode_t kind, uid_t owner)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind && st.st_uid == owner;
}

int fillAccount(uid_t uid, SessionEnvironment* out, std::string* name)
{
    Account account;
    if (const int error = lookUpAccount(uid, &account))
        return error;
    out->uid = account.uid;
    out->gid = account.gid;
    out->home = std::move(account.home);
    out->groups = std::move(account.groups);
    *name = std::move(account.name);
    return 0;
}

int lookup(const char* requested, SessionEnvironment* out)
{
    // Owns the string that requested points to when seat0 is asked, so it must outlive that use;
    // id then takes a copy.
    LoginString active;
    if (!requested) {
        char* session = nullptr;
        const int r = sd_seat_get_active("seat0", &session, nullptr);
        if (r < 0)
            return lookupError(r);
        active.reset(session);
        requested = active.get();
    } else if (!validSessionId(requested)) {
        return EINVAL;
    }
    const std::string id = requested;

    char* value = nullptr;
    int r = sd_session_get_type(id.c_str(), &value);
    if (r < 0)
        return lookupError(r);
    // The temporary owner frees sd-login's string at the end of the statement, after the copy is
    // made, so value can be reused for the next getter.
    const std::string type = LoginString(value).get();
    r = sd_session_get_class(id.c_str(), &value);
    if (r < 0)
        return lookupError(r);
    const std::string sessionClass = LoginString(value).get();
    r = sd_session_get_state(id.c_str(), &value);
    if (r < 0)
        return lookupError(r);
    const std::string state = LoginString(value).get();
    uid_t uid = 0;
    r = sd_session_get_uid(id.c_str(), &uid);
    if (r < 0)
        return lookupError(r);
    // A session in any other state, such as "closing", gives the same ENOENT as a missing one.
    if ((type != "x11" && type != "wayland") || sessionClass != "user" ||
        (state != "active" && state != "online"))
        return ENOENT;
    // A remote session's display is not on this machine's seat: a PIN typed there is not typed here.
    if (sd_session_is_remote(id.c_str()) > 0)
        return ENOENT;

    // A missing X display is no error here: a Wayland session may have none, and the processes may
    // still supply it.
    ProcessVariables found;
    if (sd_session_get_display(id.c_str(), &value) >= 0)
        found.display = LoginString(value).get();
    if (const pid_t leader = sessionLeader(id))
        found.takeFrom(leader, uid);
    found.takeFromSessionProcesses(id, uid);

    std::string name;
    if (const int e = fillAccount(uid, out, &name))
        return e;
    const std::string runtimeDir = kRuntimeDirs + std::to_string(uid);
    const bool hasRuntimeDir = isKind(runtimeDir, S_IFDIR, uid);
    // The name is relative to XDG_RUNTIME_DIR, so it is of use only when that directory exists and
    // is passed on too.
    if (found.waylandDisplay.empty() && type == "wayland" && hasRuntimeDir &&
        isKind(runtimeDir + "/wayland-0", S_IFSOCK, uid))
        found.waylandDisplay = "wayland-0";
    if (found.xauthority.empty() && isKind(out->home + "/.Xauthority", S_IFREG, uid))
        found.xauthority = out->home + "/.Xauthority";
    if (found.busAddress.empty() && hasRuntimeDir && isKind(runtimeDir + "/bus", S_IFSOCK, uid))
        found.busAddress = "unix:path=" + runtimeDir + "/bus";
    // An x11 session needs DISPLAY; a wayland session passes with either variable, so one with
    // DISPLAY alone is still accepted.
    if (type == "x11" ? found.display.empty() : found.waylandDisplay.empty() && found.display.empty())
        return ENOENT;

    out->sessionId = id;
    out->type = type;
    auto& env = out->environment;
    env = {"HOME=" + out->home, "USER=" + name, "LOGNAME=" + name, kDefaultPath, "XDG_SESSION_TYPE=" + type};
    if (hasRuntimeDir)
        env.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
    const std::pair<const std::string*, const char*> passed[] = {
        {&found.display, "DISPLAY="},
        {&found.waylandDisplay, "WAYLAND_DISPLAY="},
        {&found.xauthority, "XAUTHORITY="},
        {&found.busAddress, "DBUS_SESSION_BUS_ADDRESS="}};
    // A value that was not found is left out entirely, not passed as an empty variable.
    for (const auto& [v, prefix] : passed)
        if (!v->empty())
            env.push_back(prefix + *v);
    return 0;
}

} // namespace

int lookUpAccount(uid_t uid, Account* out) noexcept
{
    try {
        // sysconf gives -1 when there is no fixed limit, so 16384 bytes serve as a start; ERANGE
        // doubles the buffer and asks again.
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
        passwd entry{};
        passwd* found = nullptr;
        int rc;
        while ((rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
            buffer.resize(buffer.size() * 2);
        if (rc != 0)
            return rc;
        // A return of 0 with a null result is how getpwuid_r reports that no entry exists.
        if (!found)
            return ENOENT;
        Account account;
        account.uid = uid;
        account.gid = entry.pw_gid;
        // The strings of entry point into buffer, so they are copied while it is alive.
        account.home = entry.pw_dir;
        account.name = entry.pw_name;
        int count = 16;
        for (;;) {
            account.groups.resize(static_cast<std::size_t>(count));
            const int had = count;
            // With 16 slots and 20 groups the call fails and sets count to 20, and the second turn
            // fits. With 3 groups it succeeds at once and the list is cut to 3 below.
            if (::getgrouplist(account.name.c_str(), entry.pw_gid, account.groups.data(), &count) >= 0)
                break;
            if (count <= had) // glibc sets the needed count; guard against one that does not
                count = had * 2;
        }
        account.groups.resize(static_cast<std::size_t>(count));
        *out = std::move(account);
        return 0;
    } catch (...) {
        return ENOMEM;
    }
}

// Turns running out of memory into ENOMEM, so that bad_alloc does not meet noexcept and end the
// process. On success *err is set to 0.
bool findSessionEnvironment(const char* sessionId, SessionEnvironment* out, int* err) noexcept
{
    try {
        SessionEnvironment result;
        const int e = lookup(sessionId, &result);
        if (e == 0)
            *out = std::move(result);
        *err = e;
        return e == 0;
    } catch (const std::bad_alloc&) {
        *err = ENOMEM;
        return false;
    }
}

} // namespace tokenprompt::client

// Finds a user's graphical session through logind, for a middleware running as root that must start
// the program on that user's desktop: the account to run as and the environment that reaches the
// session's display, bus and runtime directory. No Qt; nothing here changes the calling process.
#ifndef TOKENPROMPT_CLIENT_SESSIONLOOKUP_H
#define TOKENPROMPT_CLIENT_SESSIONLOOKUP_H

#include <string>
#include <vector>

#include <sys/types.h>

namespace tokenprompt::client {

struct SessionEnvironment
{
    std::string sessionId;
    std::string type; // "x11" or "wayland"
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups; // the account's supplementary groups, gid among them
    std::string home;
    // "NAME=value" for the child's environment: HOME, USER, LOGNAME, PATH, XDG_SESSION_TYPE,
    // XDG_RUNTIME_DIR, DISPLAY and/or WAYLAND_DISPLAY, XAUTHORITY and DBUS_SESSION_BUS_ADDRESS where
    // found. Nothing of the caller's own environment.
    std::vector<std::string> environment;
};

// sessionId: a logind session id, or nullptr for the active session of seat0. The session must be an
// open (active or online), local (not remote) graphical session (type x11 or wayland) of class "user"
// whose account has a passwd entry. On success fills *out and returns true; otherwise returns false with *err
// set: ENOENT (no such session, or not a usable graphical one), EINVAL (a malformed id), ENOMEM, or the error
// logind's files or the account lookup gave.
//
// Where each value comes from: the account, its groups and home from the passwd and group databases;
// the session's type and X display from logind; XDG_RUNTIME_DIR is /run/user/<uid> (logind makes it,
// owned by the user); WAYLAND_DISPLAY, XAUTHORITY, DBUS_SESSION_BUS_ADDRESS (and DISPLAY when logind
// has none) from the environment of the session's leader, then of the session's other processes;
// failing that, WAYLAND_DISPLAY=wayland-0, XAUTHORITY=$HOME/.Xauthority and the user bus
// unix:path=$XDG_RUNTIME_DIR/bus when those exist.
bool findSessionEnvironment(const char* sessionId, SessionEnvironment* out, int* err) noexcept;

// An account as a program started for it runs: its passwd entry and its groups.
struct Account
{
    uid_t uid = 0;
    gid_t gid = 0;             // the primary group
    std::vector<gid_t> groups; // the account's supplementary groups (getgrouplist), gid among them
    std::string home;
    std::string name;
};

// Fills *out for uid from the passwd and group databases. Returns 0, ENOENT when uid has no passwd
// entry, ENOMEM, or the error of the lookup.
int lookUpAccount(uid_t uid, Account* out) noexcept;

} // namespace tokenprompt::client

#endif

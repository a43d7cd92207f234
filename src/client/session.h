// Finding a user's graphical session for a middleware that runs as root.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tokenprompt::client {

struct SessionTarget
{
    bool active = false;
    std::string sessionId; // logind's id of the session found
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;            // the account's supplementary groups, gid among them
    std::vector<std::string> environment; // the program's whole environment in that session
};

// The variables by which a launcher lets the window it started take the focus: Wayland's activation
// token (xdg-activation) and X11's startup notification id.
constexpr const char* kActivationTokenNames[] = {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"};

// Adds the caller's own activation token and startup id, where it has them and the environment holds
// none: the session's environment is built from the session alone, and the window would otherwise lose
// the focus the launcher asked for.
void addActivationTokens(std::vector<std::string>* environment);

// Fills *target for the session (null: the active graphical session of seat0), its environment with the
// caller's activation token and startup id (addActivationTokens). Returns 0 or an errno: ENOENT when
// there is none, EPERM when not root, EINVAL for a session id that is not one, or sd-login's own errno
// (ENOMEM, ...).
int findSessionTarget(const char* sessionId, SessionTarget* target);

// At every call: the session found before must still be there, as sessionId names it (null: still the
// active graphical session of seat0, the one found then). Returns 0 with *target brought up to date
// (its environment looked up again), or an errno (ENOENT) and *target unchanged.
int recheckSessionTarget(const char* sessionId, SessionTarget* target);

// The account a caller names with tp_client_set_user: the program runs as it, cut off from the caller
// as in a session found through logind, with the environment the caller gives.
struct UserTarget
{
    bool active = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups; // the account's supplementary groups, gid among them
};

// Fills *target for uid. A caller that is not root may name itself only; naming the account the
// program would run as anyway (root naming 0, another caller itself) leaves *target inactive: the
// program runs as the caller, as without a named user. Returns 0 or an errno: EPERM (not root, and
// another account), ENOENT (no passwd entry for uid), ENOMEM.
int findUserTarget(uid_t uid, UserTarget* target);

} // namespace tokenprompt::client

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
// caller's activation token and startup id (addActivationTokens). Returns 0 or an errno:
// ENOENT when there is none, EPERM when not root, ENOSYS while this build cannot look sessions up.
int findSessionTarget(const char* sessionId, SessionTarget* target);

// At every call: the session found before must still be there, as sessionId names it (null: still the
// active graphical session of seat0, the one found then). Returns 0 with *target brought up to date
// (its environment looked up again), or an errno (ENOENT) and *target unchanged.
int recheckSessionTarget(const char* sessionId, SessionTarget* target);

} // namespace tokenprompt::client

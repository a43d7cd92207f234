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

// Fills *target for the session (null: the active graphical session of seat0). Returns 0 or an errno:
// ENOENT when there is none, EPERM when not root, EINVAL for a session id that is not one, or sd-login's
// own errno (ENOMEM, ...).
int findSessionTarget(const char* sessionId, SessionTarget* target);

// At every call: the session found before must still be there, as sessionId names it (null: still the
// active graphical session of seat0, the one found then). Returns 0 with *target brought up to date
// (its environment looked up again), or an errno (ENOENT) and *target unchanged.
int recheckSessionTarget(const char* sessionId, SessionTarget* target);

} // namespace tokenprompt::client

// Finding a user's graphical session for a middleware that runs as root: logind through the session
// lookup (client/sessionlookup.h).
#include "client/session.h"

#include "client/sessionlookup.h"

#include <cerrno>
#include <utility>

#include <unistd.h>

namespace tokenprompt::client {

int findSessionTarget(const char* sessionId, SessionTarget* target)
{
    *target = SessionTarget();
    if (::geteuid() != 0)
        return EPERM;
    SessionEnvironment found;
    int error = 0;
    if (!findSessionEnvironment(sessionId, &found, &error))
        return error;
    target->active = true;
    target->sessionId = std::move(found.sessionId);
    target->uid = found.uid;
    target->gid = found.gid;
    target->groups = std::move(found.groups);
    target->environment = std::move(found.environment);
    return 0;
}

int recheckSessionTarget(const char* sessionId, SessionTarget* target)
{
    SessionTarget fresh;
    if (const int error = findSessionTarget(sessionId, &fresh))
        return error;
    // Another user may be at the seat now: never show that user's dialog in the session found before.
    if (fresh.sessionId != target->sessionId || fresh.uid != target->uid)
        return ENOENT;
    *target = std::move(fresh);
    return 0;
}

} // namespace tokenprompt::client

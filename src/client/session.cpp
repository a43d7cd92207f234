// Finding a user's graphical session for a middleware that runs as root: logind through the session
// lookup (client/sessionlookup.h); an account a root caller names, through the passwd and group
// databases.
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

int findUserTarget(uid_t uid, UserTarget* target)
{
    *target = UserTarget();
    const uid_t caller = ::geteuid();
    if (uid == caller)
        return 0;
    if (caller != 0)
        return EPERM;
    Account account;
    if (const int error = lookUpAccount(uid, &account))
        return error;
    target->active = true;
    target->uid = account.uid;
    target->gid = account.gid;
    target->groups = std::move(account.groups);
    return 0;
}

} // namespace tokenprompt::client

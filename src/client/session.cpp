// Finding a user's graphical session for a middleware that runs as root: logind through the session
// lookup (client/sessionlookup.h); an account a root caller names, through the passwd and group
// databases.
#include "client/session.h"

#include "client/sessionlookup.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <unistd.h>

namespace tokenprompt::client {

namespace {

// A launcher's token, as long as any desktop makes one; a longer value is no token.
constexpr std::size_t kMaxTokenLength = 1024;

} // namespace

void addActivationTokens(std::vector<std::string>* environment)
{
    for (const char* name : kActivationTokenNames) {
        const char* value = std::getenv(name);
        if (!value || !*value || std::strlen(value) > kMaxTokenLength)
            continue;
        const std::string prefix = std::string(name) + "=";
        bool present = false;
        for (const std::string& entry : *environment)
            present = present || entry.compare(0, prefix.size(), prefix) == 0;
        if (!present)
            environment->push_back(prefix + value);
    }
}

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
    addActivationTokens(&target->environment);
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

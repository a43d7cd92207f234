// Finding a user's graphical session for a middleware that runs as root: logind through the session
// lookup (client/sessionlookup.h).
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

} // namespace tokenprompt::client

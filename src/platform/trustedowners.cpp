// Which accounts may own the FIFOs and files that the middleware leaves in /tmp.
#include "platform/trustedowners.h"

#include "tokenprompt_config.h"

#include <pwd.h>
#include <unistd.h>

namespace tokenprompt {

std::optional<uid_t> accountUid(const char* userName)
{
    if (!userName || !*userName)
        return std::nullopt;
    const struct passwd* entry = ::getpwnam(userName);
    if (!entry)
        return std::nullopt;
    return entry->pw_uid;
}

bool isTrustedOwner(uid_t owner)
{
    // Looked up once: the account does not change while the process runs.
    static const std::optional<uid_t> middleware = accountUid(config::kMiddlewareUser);
    return owner == ::geteuid() || owner == 0 || owner == middleware;
}

} // namespace tokenprompt

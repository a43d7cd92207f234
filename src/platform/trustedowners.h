// Which accounts may own the FIFOs and files that the middleware leaves in /tmp.
#pragma once

#include <optional>
#include <sys/types.h>

namespace tokenprompt {

// The uid of the account with this user name; nothing for an empty name or one that does not resolve.
std::optional<uid_t> accountUid(const char* userName);

// True for the running user, root, and the middleware's own account when the build names one.
bool isTrustedOwner(uid_t owner);

} // namespace tokenprompt

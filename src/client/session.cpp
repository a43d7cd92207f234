// Finding a user's graphical session for a middleware that runs as root. Not yet in this build: the
// call says so, and the library starts the program in the caller's own session.
#include "client/session.h"

#include <cerrno>

namespace tokenprompt::client {

int findSessionTarget(const char* sessionId, SessionTarget* target)
{
    (void)sessionId;
    *target = SessionTarget();
    return ENOSYS;
}

} // namespace tokenprompt::client

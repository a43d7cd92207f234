// A runtime directory of the process's own where the environment gives none.
#pragma once

namespace tokenprompt {

// Without XDG_RUNTIME_DIR (a middleware started as a service), Qt would warn on standard error and
// leave /tmp/runtime-<user> behind. Makes a private directory (mode 0700) under /tmp instead, names
// it in XDG_RUNTIME_DIR, and removes it with whatever Qt put there when the process ends: exit,
// quick_exit, or SIGTERM, SIGINT, SIGHUP and SIGQUIT (through the process's one handler for them).
void providePrivateRuntimeDir();

// Removes the directory made above, if any. Safe to call from any exit path, also more than once, and
// from a signal handler (async-signal-safe calls only).
void removePrivateRuntimeDir();

} // namespace tokenprompt

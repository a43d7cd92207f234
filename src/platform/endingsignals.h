// What the process undoes when TERM, INT, HUP or QUIT ends it.
#pragma once

#include <csignal>

namespace tokenprompt {

// A step run by the signal handler: it may use async-signal-safe calls only.
using SignalCleanup = void (*)();

// Runs cleanup when SIGTERM, SIGINT, SIGHUP or SIGQUIT ends the process, then lets that signal end it
// as if no handler had been there. One handler serves the whole process: the first call installs it
// for each of the four signals that the starting process did not ignore (nohup), later calls only add
// their step (a step already added is not added again). The steps run in the opposite order of adding. False
// when no more steps can be added.
bool cleanUpOnEndingSignals(SignalCleanup cleanup);

// The four signals, to block around a step that none of them may split (pthread_sigmask).
sigset_t endingSignals();

} // namespace tokenprompt

// What the process undoes when TERM, INT, HUP or QUIT ends it.
#pragma once

#include <csignal>

namespace tokenprompt {

// A step run by the signal handler: it may use async-signal-safe calls only.
using SignalCleanup = void (*)();

// Runs cleanup when SIGTERM, SIGINT, SIGHUP or SIGQUIT ends the process, then lets that signal end it
// as if no handler had been there. One handler serves the whole process: the first call installs it
// for each of the four signals that the starting process did not ignore (nohup), later calls only add
// their step (a step already added is not added again). The steps run in the opposite order of adding.
// False when no more steps can be added.
bool cleanUpOnEndingSignals(SignalCleanup cleanup);

// The four signals.
sigset_t endingSignals();

// While one lives, no ending signal ends the process: something a step must undo (a FIFO, a directory)
// may exist before the step knows of it. The signals are blocked in the calling thread, and the handler,
// should another thread take one, leaves it to the section. The first signal that came ends the process
// when the last section ends, after the steps have run.
class EndingSignalsHeld
{
public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t m_previousMask;
};

} // namespace tokenprompt

// Process set-up around the application object: signals, privacy of PIN processes, a missing display.
#pragma once

#include <QApplication>

#include <memory>

namespace tokenprompt {

// Points each of descriptors 0, 1 and 2 that the starting process left closed at /dev/null, so that
// nothing the process opens later (the display's connection, a FIFO) takes its place and receives
// what is written to standard output or error. False when /dev/null cannot be opened.
bool openClosedStandardDescriptors();

// Raises the soft limit on open descriptors toward the hard one, to at most 4096: a middleware that
// leaks a thousand descriptors into the program must not keep it from starting, and code that walks
// every possible descriptor (closing them before it starts a helper) stays quick.
void raiseDescriptorLimit();

// A reader that leaves the reply channel between its open and the answer's write must not kill the
// process: the failed write is simply not reported.
void ignoreBrokenPipes();

// Whether the process can open this many more descriptors. Qt aborts, or hangs in an X call, when it
// runs out of them while it starts or draws, and a status view could then neither show nor be closed.
bool haveFreeDescriptors(int wanted);

// Keeps a typed PIN and the key out of core files and away from other processes of the same account:
// no core file, no ptrace attach, /proc/<pid> entries owned by root.
void makeProcessPrivate();

// Makes the application object from the program name alone, so that Qt never takes one of the
// middleware's arguments for an option of its own. Where Qt can open no display it prints one line on
// standard error and ends the process with status 1 instead of aborting; the messages Qt gives while
// starting are otherwise passed on once it has started.
std::unique_ptr<QApplication> createApplication(char* programName);

// A launcher's token for the first window: Wayland's activation token (XDG_ACTIVATION_TOKEN), which
// Qt 6's Wayland client presents when the window asks to be activated, and X11's startup id
// (DESKTOP_STARTUP_ID), which Qt's X11 client takes at start-up and ends the startup notification of
// when the first window shows. Once the first window has been shown, neither is left in the environment,
// whether Qt spent it or not (Qt 5 on Wayland, a compositor without xdg-activation): a token is good for
// one window, and nothing the program starts later gets it.
void forgetActivationTokensOnceShown();

} // namespace tokenprompt

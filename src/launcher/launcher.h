// Shows the one window of a mode code and decides how the process ends.
#pragma once

namespace tokenprompt {

// Runs the window of the mode; returns the process's exit status. Expects the application object,
// the codec and the catalogue to be set up.
int runMode(int requestId, int mode);

} // namespace tokenprompt

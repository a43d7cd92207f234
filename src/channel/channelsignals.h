// A status view ended by a signal takes its close channel with it.
#pragma once

#include "platform/endingsignals.h"

#include <sys/types.h>

namespace tokenprompt {

// On SIGTERM, SIGINT, SIGHUP and SIGQUIT (those not ignored, through the process's one handler in
// platform/endingsignals.h): removes path while it names the FIFO last given to ownChannel, before the
// same signal ends the process. Called again, it changes nothing.
void removeChannelOnSignals(const char* path);

// The FIFO that the process now owns at the path; 0 and 0 for none.
void ownChannel(dev_t device, ino_t inode);

// Held while a channel is made and published: it exists before ownChannel knows it.
using ChannelBeingMade = EndingSignalsHeld;

} // namespace tokenprompt

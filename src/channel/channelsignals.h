// A status view ended by a signal takes its close channel with it.
#pragma once

#include <csignal>
#include <sys/types.h>

namespace tokenprompt {

// On SIGTERM, SIGINT, SIGHUP and SIGQUIT (those not ignored when this is called): removes path while
// it names the FIFO last given to ownChannel, then lets the same signal end the process. Called again,
// it changes nothing.
void removeChannelOnSignals(const char* path);

// The FIFO that the process now owns at the path; 0 and 0 for none.
void ownChannel(dev_t device, ino_t inode);

// While one lives, no ending signal ends the process: a channel made meanwhile exists before
// ownChannel knows it. The signals are blocked in the calling thread, and the handler, should another
// thread take one, leaves it to the section. The first signal that came ends the process when the
// last section ends, after it removed the channel then owned.
class ChannelBeingMade
{
public:
    ChannelBeingMade();
    ~ChannelBeingMade();
    ChannelBeingMade(const ChannelBeingMade&) = delete;
    ChannelBeingMade& operator=(const ChannelBeingMade&) = delete;

private:
    sigset_t m_previousMask;
};

} // namespace tokenprompt

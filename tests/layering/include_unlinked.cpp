// Must not compile: its target links only tp_boundedtext, so the PIN policy's header is out of its reach.
#include "pin/pinpolicy.h"
#include "text/boundedformat.h"

// The close listener of a status view: ends the view when the middleware writes "close".
#include "channel/monitor.h"

monitor::monitor() = default;
monitor::~monitor() = default;
void monitor::stop() {}
void monitor::run() {}

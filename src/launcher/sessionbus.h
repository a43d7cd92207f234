// The D-Bus buses the process may use: those that run already, never one started for it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tokenprompt {

// Where the buses can be found, as the environment and the display tell.
struct BusesFound
{
    std::string sessionAddress;       // DBUS_SESSION_BUS_ADDRESS, empty when unset
    std::string userBusSocket;        // $XDG_RUNTIME_DIR/bus when that is a socket, else empty
    std::string accessibilityAddress; // AT_SPI_BUS_ADDRESS, else the X root window's AT_SPI_BUS
};

// The environment variables to set (name, value) so that neither Qt nor a library it loads starts a
// session bus of its own: the D-Bus library does so when DBUS_SESSION_BUS_ADDRESS is unset, and that
// bus and its launcher outlive the process. Without a session bus, the accessibility bus found is
// named in AT_SPI_BUS_ADDRESS, where a Qt that reads it connects to it directly.
std::vector<std::pair<std::string, std::string>> busSettings(const BusesFound& found);

// A D-Bus address value with every byte outside [-0-9A-Za-z_/.\*] written as %XX.
std::string escapeBusAddressValue(const std::string& value);

// Looks at the environment (and, without a session bus, at the X display of DISPLAY) and sets what
// busSettings says. Before the application object exists.
void useOnlyRunningBuses();

} // namespace tokenprompt

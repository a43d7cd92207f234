// The D-Bus buses the process may use: those that run already, never one started for it.
#include "launcher/sessionbus.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace tokenprompt {
namespace {

// Connecting fails at once and starts nothing: /dev/null exists everywhere and is never a socket.
constexpr char kNoBus[] = "unix:path=/dev/null";

// An unset variable and one set to nothing both come back as "", so callers need to test only
// empty().
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string userBusSocket()
{
    const std::string runtimeDir = environment("XDG_RUNTIME_DIR");
    if (runtimeDir.empty())
        return {};
    std::string path = runtimeDir + "/bus";
    struct stat info = {};
    // stat follows symbolic links, so it is the target that must be a socket owned by the
    // effective user. A missing file, another file type or another owner gives the empty string,
    // as an unset XDG_RUNTIME_DIR does.
    if (::stat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid())
        return {};
    return path;
}

template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// The root window's AT_SPI_BUS property, which the accessibility bus's launcher sets on the display;
// empty without a display or without the property.
std::string accessibilityBusOnDisplay()
{
    if (environment("DISPLAY").empty())
        return {};
    int screenNumber = 0;
    // xcb_connect returns an object even when connecting fails, and that object needs
    // xcb_disconnect too, so it gets its owner before the error check.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, &screenNumber), xcb_disconnect);
    if (xcb_connection_has_error(connection.get()))
        return {};
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    // A DISPLAY of ":0.1" gives screenNumber 1, so the loop steps once to the second root. Running
    // out of screens leaves rem at 0, which is caught below before data is read.
    for (int skipped = 0; skipped < screenNumber && screens.rem > 0; ++skipped)
        xcb_screen_next(&screens);
    if (screens.rem == 0)
        return {};
    static const char kName[] = "AT_SPI_BUS";
    // The 1 means "only if it exists": a name that no client has interned gives XCB_ATOM_NONE
    // instead of a new atom on the server. The length, 10, leaves out the terminating NUL.
    const ReplyPtr<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(connection.get(), xcb_intern_atom(connection.get(), 1, sizeof kName - 1, kName),
                              nullptr),
        std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return {};
    // The request counts in 32-bit units, so this reads at most 4096 bytes.
    constexpr uint32_t kMaxWords = 1024; // an address is a line of text
    const ReplyPtr<xcb_get_property_reply_t> property(
        xcb_get_property_reply(connection.get(),
                               xcb_get_property(connection.get(), 0, screens.data->root, atom->atom,
                                                XCB_ATOM_STRING, 0, kMaxWords),
                               nullptr),
        std::free);
    // An absent property has format 0. One of another type than STRING may pass here with format
    // 8, but it comes with no bytes and so ends as the empty string below.
    if (!property || property->format != 8)
        return {};
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(property.get()));
    const int length = xcb_get_property_value_length(property.get());
    return length > 0 ? std::string(bytes, static_cast<std::size_t>(length)) : std::string();
}

} // namespace

std::string escapeBusAddressValue(const std::string& value)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : value) {
        // Unsigned, so that bytes from 0x80 up give valid indexes into kHex: 0xC3 becomes "%C3",
        // and a space (0x20) becomes "%20".
        const auto byte = static_cast<unsigned char>(c);
        // strchr also finds the terminating NUL of its list, so without the test for 0 a NUL byte
        // would pass as plain.
        const bool plain = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= 'a' && byte <= 'z') ||
                           (byte != 0 && std::strchr("-_/.\\*", c) != nullptr);
        if (plain) {
            escaped += c;
        } else {
            escaped += '%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0xF];
        }
    }
    return escaped;
}

// The first bus found decides, in the order session address, user socket, accessibility address.
// An empty result leaves the environment as it is.
std::vector<std::pair<std::string, std::string>> busSettings(const BusesFound& found)
{
    if (!found.sessionAddress.empty())
        return {};
    // The D-Bus library would find it too, where it is built to look; said outright, it is found anyway.
    if (!found.userBusSocket.empty())
        return {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + escapeBusAddressValue(found.userBusSocket)}};
    if (found.accessibilityAddress.empty())
        return {{"DBUS_SESSION_BUS_ADDRESS", kNoBus}};
    // This value is already a complete D-Bus address, unlike the socket path above, so it is
    // passed on unescaped.
    return {{"AT_SPI_BUS_ADDRESS", found.accessibilityAddress}, {"DBUS_SESSION_BUS_ADDRESS", kNoBus}};
}

// Each source is asked only when those before it gave nothing, in the order busSettings uses; the
// X connection, the costliest, comes last. setenv is not safe beside threads that read the
// environment, so this belongs before any are started.
void useOnlyRunningBuses()
{
    BusesFound found;
    found.sessionAddress = environment("DBUS_SESSION_BUS_ADDRESS");
    if (found.sessionAddress.empty()) {
        found.userBusSocket = userBusSocket();
        if (found.userBusSocket.empty()) {
            found.accessibilityAddress = environment("AT_SPI_BUS_ADDRESS");
            if (found.accessibilityAddress.empty())
                found.accessibilityAddress = accessibilityBusOnDisplay();
        }
    }
    // The 1 overwrites: a variable that is set but empty counted as missing above and must be
    // replaced.
    for (const auto& [name, value] : busSettings(found))
        ::setenv(name.c_str(), value.c_str(), 1);
}

} // namespace tokenprompt

// Which buses the program lets Qt use: a running session bus, the user's bus socket, or none at all, and
// the accessibility bus wherever it can be found; never an address that makes the D-Bus library start
// a bus of its own.
#include "launcher/sessionbus.h"

#include <QtTest>

#include <string>
#include <utility>
#include <vector>

using Settings = std::vector<std::pair<std::string, std::string>>;
// Gives busSettings sets of found buses and compares the environment variables it wants set, as an
// ordered list of names and values. The three fields of BusesFound are, in order, the session bus
// address, the path of the user's bus socket and the accessibility bus address. The escaping of
// address values is also tested by itself. The metatype declarations let both types be test
// columns.
Q_DECLARE_METATYPE(tokenprompt::BusesFound)
Q_DECLARE_METATYPE(Settings)

namespace {

// /dev/null is no socket, so connecting to it fails, while an address that is set keeps the D-Bus
// library from starting a bus.
constexpr char kNoBus[] = "unix:path=/dev/null";
const std::string kSession = "unix:path=/run/user/1000/bus";
const std::string kA11y = "unix:abstract=/tmp/dbus-a11y,guid=0123";

} // namespace

class SessionBusTest : public QObject
{
    Q_OBJECT

private slots:
    void settings_data()
    {
        QTest::addColumn<tokenprompt::BusesFound>("found");
        QTest::addColumn<Settings>("expected");

        QTest::newRow("a session bus: nothing changes")
            << tokenprompt::BusesFound{kSession, "", ""} << Settings{};
        QTest::newRow("a session bus and the accessibility bus: nothing changes")
            << tokenprompt::BusesFound{kSession, "/run/user/1000/bus", kA11y} << Settings{};
        // No AT_SPI_BUS_ADDRESS is expected although that bus was found: it is named only when
        // there is no session bus.
        QTest::newRow("the user's bus socket, said outright")
            << tokenprompt::BusesFound{"", "/run/user/1000/bus", kA11y}
            << Settings{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"}};
        QTest::newRow("no bus at all: one that cannot start")
            << tokenprompt::BusesFound{"", "", ""} << Settings{{"DBUS_SESSION_BUS_ADDRESS", kNoBus}};
        QTest::newRow("only the accessibility bus: named as such, no session bus")
            << tokenprompt::BusesFound{"", "", kA11y}
            << Settings{{"AT_SPI_BUS_ADDRESS", kA11y}, {"DBUS_SESSION_BUS_ADDRESS", kNoBus}};
        // The é is two bytes in UTF-8, C3 and A9, and each is escaped separately. The slashes
        // stay.
        QTest::newRow("a socket path that needs escaping")
            << tokenprompt::BusesFound{"", "/run/user/a b,c=%;é/bus", ""}
            << Settings{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/a%20b%2Cc%3D%25%3B%C3%A9/bus"}};
    }

    void settings()
    {
        QFETCH(tokenprompt::BusesFound, found);
        QFETCH(Settings, expected);
        QCOMPARE(tokenprompt::busSettings(found), expected);
    }

    void escapingKeepsOnlyTheOptionallyEscapedBytes()
    {
        QCOMPARE(tokenprompt::escapeBusAddressValue("AZaz09-_/.\\*"), std::string("AZaz09-_/.\\*"));
        // The length is given because the text starts with a NUL byte, where a plain C string
        // would end.
        QCOMPARE(tokenprompt::escapeBusAddressValue(std::string("\0\x7f\xff:", 4)),
                 std::string("%00%7F%FF%3A"));
    }
};

QTEST_GUILESS_MAIN(SessionBusTest)
#include "test_sessionbus.moc"

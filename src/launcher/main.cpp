// tokenprompt: shows the one window that the token middleware asks for, then ends.
#include "channel/privatechannel.h"
#include "launcher/launcher.h"
#include "launcher/modetable.h"
#include "launcher/runtimedir.h"
#include "launcher/sessionbus.h"
#include "launcher/startup.h"
#include "launcher/startupsettings.h"
#include "multilang/wxmultilang.h"
#include "platform/qtcompat.h"
#include "tokenprompt_config.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char* argv[])
{
    // Before anything is opened or written: a descriptor 0 to 2 left closed would otherwise be taken by
    // the display's connection, and messages for standard error would go into it.
    if (!tokenprompt::openClosedStandardDescriptors())
        return 1;
    // The middleware always passes request id, mode code and one more value.
    if (argc != 4)
        return -1;

    tokenprompt::raiseDescriptorLimit();
    // Descriptors the middleware passed in place of the /tmp paths; taken before anything else opens one.
    if (std::string problem; !tokenprompt::takePrivateChannel(&problem)) {
        (void)std::fprintf(stderr, "tokenprompt: %s\n", problem.c_str()); // the status tells as well
        return 1;
    }

    // A running view holds about a dozen; the rest is room for what Qt opens while it draws.
    constexpr int kDescriptorsNeeded = 24;
    if (!tokenprompt::haveFreeDescriptors(kDescriptorsNeeded)) {
        // The status tells as well.
        (void)std::fprintf(stderr, "tokenprompt: fewer than %d file descriptors free\n", kDescriptorsNeeded);
        return 1;
    }
    tokenprompt::ignoreBrokenPipes();
    tokenprompt::applyStartupSettings();
    tokenprompt::useOnlyRunningBuses();
    tokenprompt::providePrivateRuntimeDir();
    tokenprompt::enableHighDpiScaling();
    // Qt sees the program name only: the three arguments are the middleware's, whatever they look like.
    const auto app = tokenprompt::createApplication(argv[0]);
    Q_INIT_RESOURCE(res); // the images live in a static library, whose resources need registering
    tokenprompt::useUtf8ForLocale();

    const int requestId = tokenprompt::readIntArgument(argv[1]);
    const int mode = tokenprompt::readIntArgument(argv[2]);

    wx_ml_setPath(tokenprompt::config::kCatalogueDir);
    wx_ml_setPrefix("vamlo");
    wx_ml_setCodePage(2052);

    const int status = tokenprompt::runMode(requestId, mode);
    // Ends the way the PIN dialogs and status views end, without tearing the application down: Qt 6.4's
    // Wayland client can deadlock there (its event thread waits for a read the main thread never ends).
    std::exit(status);
}

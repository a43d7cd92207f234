// Process-wide settings that must be in place before the QApplication exists.
#include "launcher/startupsettings.h"

#include <QByteArray>

namespace tokenprompt {

void applyStartupSettings()
{
    constexpr char kGlIntegration[] = "QT_XCB_GL_INTEGRATION";
    if (!qEnvironmentVariableIsSet(kGlIntegration))
        qputenv(kGlIntegration, QByteArrayLiteral("none"));
}

} // namespace tokenprompt

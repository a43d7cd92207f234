// Process-wide settings that must be in place before the QApplication exists.
#include "launcher/startupsettings.h"

#include <QByteArray>

namespace tokenprompt {

namespace {

void setUnlessChosen(const char* name, const QByteArray& value)
{
    if (!qEnvironmentVariableIsSet(name))
        qputenv(name, value);
}

} // namespace

void applyStartupSettings()
{
    setUnlessChosen("QT_XCB_GL_INTEGRATION", QByteArrayLiteral("none"));
    setUnlessChosen("QT_IM_MODULE", QByteArrayLiteral("compose"));
}

} // namespace tokenprompt

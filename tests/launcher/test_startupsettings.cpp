// The start-up settings: Qt's xcb GL integration is off unless the environment chooses one.
#include "launcher/startupsettings.h"

#include <QtTest>

#include <optional>

Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

constexpr char kGlIntegration[] = "QT_XCB_GL_INTEGRATION";

void setOrUnset(const std::optional<QByteArray>& value)
{
    if (value)
        qputenv(kGlIntegration, *value);
    else
        qunsetenv(kGlIntegration);
}

std::optional<QByteArray> current()
{
    if (!qEnvironmentVariableIsSet(kGlIntegration))
        return std::nullopt;
    return qgetenv(kGlIntegration);
}

} // namespace

class TestStartupSettings : public QObject
{
    Q_OBJECT

private slots:
    void glIntegration_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("before");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("unset: off") << std::optional<QByteArray>() << QByteArray("none");
        QTest::newRow("chosen by the environment")
            << std::optional<QByteArray>("xcb_glx") << QByteArray("xcb_glx");
        QTest::newRow("already none") << std::optional<QByteArray>("none") << QByteArray("none");
        QTest::newRow("set but empty stays empty") << std::optional<QByteArray>("") << QByteArray("");
    }

    void glIntegration()
    {
        QFETCH(std::optional<QByteArray>, before);
        QFETCH(QByteArray, after);
        setOrUnset(before);

        tokenprompt::applyStartupSettings();

        QVERIFY(current().has_value());
        QCOMPARE(*current(), after);
        // What a child process started afterwards would see, not only Qt's own view.
        QCOMPARE(QByteArray(std::getenv(kGlIntegration)), after);
    }
};

QTEST_GUILESS_MAIN(TestStartupSettings)
#include "test_startupsettings.moc"

// The start-up settings: Qt's xcb GL integration off and the compose input method, unless the
// environment chooses otherwise.
#include "launcher/startupsettings.h"

#include <QtTest>

#include <optional>

// Runs applyStartupSettings with one variable unset, set or set but empty, and checks what the
// environment holds afterwards. std::optional keeps an unset variable apart from an empty one,
// which a QByteArray alone could not do; the metatype lets it be a column. A row prepares only the
// variable it names, so the other keeps whatever earlier rows left in the process.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

void setOrUnset(const char* name, const std::optional<QByteArray>& value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

// qgetenv gives an empty array both for an unset and for an empty variable, so presence is asked
// first.
std::optional<QByteArray> current(const char* name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

} // namespace

class TestStartupSettings : public QObject
{
    Q_OBJECT

private slots:
    void setting_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<std::optional<QByteArray>>("before");
        QTest::addColumn<QByteArray>("after");

        const QByteArray gl("QT_XCB_GL_INTEGRATION");
        QTest::newRow("GL: unset: off") << gl << std::optional<QByteArray>() << QByteArray("none");
        QTest::newRow("GL: chosen by the environment")
            << gl << std::optional<QByteArray>("xcb_glx") << QByteArray("xcb_glx");
        QTest::newRow("GL: already none") << gl << std::optional<QByteArray>("none") << QByteArray("none");
        QTest::newRow("GL: set but empty stays empty")
            << gl << std::optional<QByteArray>("") << QByteArray("");

        const QByteArray im("QT_IM_MODULE");
        QTest::newRow("IM: unset: compose") << im << std::optional<QByteArray>() << QByteArray("compose");
        QTest::newRow("IM: chosen by the environment")
            << im << std::optional<QByteArray>("ibus") << QByteArray("ibus");
        QTest::newRow("IM: set but empty stays empty")
            << im << std::optional<QByteArray>("") << QByteArray("");
    }

    void setting()
    {
        QFETCH(QByteArray, name);
        QFETCH(std::optional<QByteArray>, before);
        QFETCH(QByteArray, after);
        // Also undoes the previous row: without it, a default set there would look like a choice
        // made by the environment.
        setOrUnset(name.constData(), before);

        tokenprompt::applyStartupSettings();

        // Has to come before the dereference below; QVERIFY returns from the test when the
        // variable is missing.
        QVERIFY(current(name.constData()).has_value());
        QCOMPARE(*current(name.constData()), after);
        // What a child process started afterwards would see, not only Qt's own view.
        QCOMPARE(QByteArray(std::getenv(name.constData())), after);
    }
};

QTEST_GUILESS_MAIN(TestStartupSettings)
#include "test_startupsettings.moc"

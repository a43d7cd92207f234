// Where the windows open on a desktop of two screens side by side (the offscreen platform's screens).
#include "launcher/placement.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

namespace {

// Two 1024 x 768 screens, the second right of the first, as the offscreen platform reads them.
const char kTwoScreens[] = R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": false,
 "screens": [{"name": "left", "x": 0, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96,
              "logicalBaseDpi": 96, "dpr": 1},
             {"name": "right", "x": 1024, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96,
              "logicalBaseDpi": 96, "dpr": 1}]})";

} // namespace

class TestPlacement : public QObject
{
    Q_OBJECT

private slots:
    void centredOnThePointersScreen_data();
    void centredOnThePointersScreen();
};

void TestPlacement::centredOnThePointersScreen_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("expected");
    // Centring on the right screen: x is 1024 + (1024 - 335) / 2 = 1368 and y is (768 - 205) / 2 =
    // 281, halves rounded down.
    QTest::newRow("verify PIN, right screen") << QPoint(1500, 300) << QSize(335, 205) << QPoint(1368, 281);
    QTest::newRow("set PIN, right screen") << QPoint(1025, 0) << QSize(610, 425) << QPoint(1231, 171);
    QTest::newRow("verify PIN, left screen") << QPoint(200, 700) << QSize(335, 205) << QPoint(344, 281);
    // The left screen ends before x = 1024, so a pointer at 1023 still gives x = 207 and not 1231.
    QTest::newRow("left screen's last pixel") << QPoint(1023, 767) << QSize(610, 425) << QPoint(207, 171);
    // The result is not clamped to the screen: 1024 + (1024 - 1100) / 2 = 986 and (768 - 800) / 2
    // = -16, so the window overhangs evenly on opposite sides.
    QTest::newRow("larger than a screen") << QPoint(1500, 300) << QSize(1100, 800) << QPoint(986, -16);
    QTest::newRow("pointer off every screen: the primary")
        << QPoint(5000, 5000) << QSize(335, 205) << QPoint(344, 281);
}

void TestPlacement::centredOnThePointersScreen()
{
    if (QGuiApplication::screens().size() != 2)
        QSKIP("this Qt's offscreen platform has one screen only");
    QFETCH(QPoint, pointer);
    QFETCH(QSize, size);
    QFETCH(QPoint, expected);
    QCursor::setPos(pointer);
    // An unmoved pointer spoils a row only if its target lies on a screen; the (5000, 5000) row
    // runs either way.
    if (QCursor::pos() != pointer && QGuiApplication::screenAt(pointer))
        QSKIP("the offscreen pointer cannot be moved");
    // Never shown, so pos() is the position the call set, with no window manager involved.
    QWidget window;
    window.resize(size);
    tokenprompt::centreOnPointerScreen(&window);
    QCOMPARE(window.pos(), expected);
}

int main(int argc, char* argv[])
{
    QTemporaryDir dir;
    const QString config = dir.filePath("screens.json");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(kTwoScreens) < 0)
        return 1;
    // Closing flushes the buffered text, so the platform plugin finds the whole file.
    file.close();
    // QApplication's constructor loads the platform plugin, so the variable must be set before it.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    QApplication app(argc, argv);
    TestPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_placement.moc"

// The compiled-in images on a screen with two device pixels per logical pixel: the sharp drawing is
// chosen, and the views show it at the size their forms were laid out for.
#include "views/countdown.h"
#include "views/sharppixmap.h"
#include "views/show_tavbui.h"

#include "viewtestsupport.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

#include <memory>

class TestHighDpi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sharpPixmap_data();
    void sharpPixmap();
    void viewsShowTheSharpImage_data();
    void viewsShowTheSharpImage();
};

void TestHighDpi::initTestCase()
{
    Q_INIT_RESOURCE(res);
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
}

void TestHighDpi::init()
{
    viewtest::removeFixedPaths();
}

void TestHighDpi::cleanup()
{
    viewtest::removeFixedPaths();
}

void TestHighDpi::sharpPixmap_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qreal>("screenRatio");
    QTest::addColumn<QSize>("devicePixels");
    QTest::addColumn<qreal>("pixmapRatio");

    const QString token = QStringLiteral(":/img/confirmTran_prompt.png");
    QTest::newRow("plain screen") << token << 1.0 << QSize(350, 340) << 1.0;
    QTest::newRow("double screen") << token << 2.0 << QSize(700, 680) << 2.0;
    // Scaling the larger drawing down stays sharper than scaling the plain one up.
    QTest::newRow("one and a half") << token << 1.5 << QSize(700, 680) << 2.0;
    QTest::newRow("no sharp drawing") << QStringLiteral(":/img/logo.png") << 2.0 << QSize(190, 190) << 1.0;
    QTest::newRow("missing image") << QStringLiteral(":/img/none.png") << 2.0 << QSize(0, 0) << 1.0;
}

void TestHighDpi::sharpPixmap()
{
    QFETCH(QString, path);
    QFETCH(qreal, screenRatio);
    QFETCH(QSize, devicePixels);
    QFETCH(qreal, pixmapRatio);

    const QPixmap pixmap = tokenprompt::sharpPixmap(path, screenRatio);
    QCOMPARE(pixmap.size(), devicePixels);
    QCOMPARE(pixmap.devicePixelRatio(), pixmapRatio);
}

void TestHighDpi::viewsShowTheSharpImage_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QSize>("devicePixels");

    // Each view's picture is drawn at the size its label shows, so nothing is scaled at start-up.
    QTest::newRow("transaction") << QStringLiteral("show_TAVBUI") << QStringLiteral("label_2")
                                 << QSize(862, 222);
    QTest::newRow("press OK prompt") << QStringLiteral("countdown") << QStringLiteral("label")
                                     << QSize(700, 680);
}

void TestHighDpi::viewsShowTheSharpImage()
{
    QFETCH(QString, view);
    QFETCH(QString, label);
    QFETCH(QSize, devicePixels);

    std::unique_ptr<QDialog> dialog;
    if (view == QLatin1String("countdown"))
        dialog = std::make_unique<countdown>(nullptr);
    else
        dialog = std::make_unique<show_TAVBUI>(nullptr);
    const QSize formSize = dialog->size();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

    const auto* image = dialog->findChild<QLabel*>(label);
    QVERIFY(image);
    // Read through the property: QLabel::pixmap() returns a pointer in Qt 5, a value in Qt 6.
    const QPixmap shown = image->property("pixmap").value<QPixmap>();
    QCOMPARE(shown.devicePixelRatio(), 2.0);
    QCOMPARE(shown.size(), devicePixels);
    QCOMPARE(dialog->size(), formSize);
    QCOMPARE(dialog->windowHandle()->devicePixelRatio(), 2.0);
}

// Every window of this test sits on a screen of scale factor 2, as set before the application exists.
int main(int argc, char* argv[])
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestHighDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_highdpi.moc"

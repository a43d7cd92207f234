// The status views' scroll-bar style sheets: every image they name is compiled in, and a bar drawn
// with them prints no warning.
#include "views/scrollbarstyles.h"

#include <QPixmap>
#include <QRegularExpression>
#include <QScrollBar>
#include <QtTest>

namespace {

// Checks each of the three scroll-bar style sheets in two passes: the images it names must load
// and fit, and then a bar styled with it is painted while messages are caught. The sheet's text
// goes through imagesNamedIn for the first pass and to a real QScrollBar for the second. A Qt
// message handler is a plain function with no object behind it, so collectWarning leaves its texts
// in this shared list, which has to be emptied before each bar.
QStringList warnings;

void collectWarning(QtMsgType, const QMessageLogContext&, const QString& text)
{
    warnings << text;
}

QStringList imagesNamedIn(const char* style)
{
    QStringList images;
    // Captures what stands between "url(" and the next ")": url(:/a.png) gives :/a.png, a path
    // QPixmap can load as it is. Quotes inside the brackets would stay in the capture and make the
    // load fail.
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("url\\(([^)]*)\\)")).globalMatch(QString::fromUtf8(style));
    while (it.hasNext())
        images << it.next().captured(1);
    return images;
}

} // namespace

class TestScrollBarStyles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Q_INIT_RESOURCE(res); }

    void styles_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("orientation");

        QTest::newRow("vertical") << QString::fromUtf8(tokenprompt::kVerticalScrollBarStyle)
                                  << int(Qt::Vertical);
        QTest::newRow("horizontal") << QString::fromUtf8(tokenprompt::kHorizontalScrollBarStyle)
                                    << int(Qt::Horizontal);
        QTest::newRow("prompt") << QString::fromUtf8(tokenprompt::kPromptScrollBarStyle) << int(Qt::Vertical);
    }

    void styles()
    {
        QFETCH(QString, style);
        QFETCH(int, orientation);

        const QStringList images = imagesNamedIn(style.toUtf8().constData());
        QCOMPARE(images.size(), 2); // the add-line and sub-line arrows
        for (const QString& image : images) {
            const QPixmap pixmap(image);
            QVERIFY2(!pixmap.isNull(), qPrintable(image + " is not in the resources"));
            // The bars are 10 pixels across; a larger arrow would be cut.
            QVERIFY2(pixmap.width() <= 10 && pixmap.height() <= 10, qPrintable(image));
        }

        warnings.clear();
        // A failed QVERIFY returns at once, so none may stand between installing this handler and
        // putting the previous one back.
        const QtMessageHandler previous = qInstallMessageHandler(collectWarning);
        QScrollBar bar(static_cast<Qt::Orientation>(orientation));
        bar.setStyleSheet(style);
        bar.resize(orientation == Qt::Vertical ? QSize(10, 200) : QSize(200, 10));
        bar.setRange(0, 100);
        // Paints the bar into a pixmap without showing a window.
        bar.grab();
        qInstallMessageHandler(previous);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestScrollBarStyles)
#include "test_scrollbarstyles.moc"

// Every window with each catalogue: no text may be cut off in its fixed-size window, and drawing
// a window may print no warning (a missing image, a bad style sheet).
#include "windowset.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

namespace {

// Builds every gallery scene under each language setting, renders it, and fails if Qt printed a
// warning or a text is cut off. windowsFit_data crosses languages with scenes and passes on only
// the scene's index, which windowsFit looks up in a fresh gallery::scenes() list. While a window
// is built and drawn, collectWarning is the message handler and fills this list, which therefore
// has to be cleared for each row. checkSeesClippedText first tries the clipping check itself on
// single widgets of known size.
QStringList warnings;

// Qt takes a plain function pointer as message handler, so the texts have to go into a file-wide
// list. The message type is ignored: debug output counts as a warning too.
void collectWarning(QtMsgType, const QMessageLogContext&, const QString& text)
{
    // The offscreen platform says so for every window with a size-constrained layout; a desktop
    // platform does not.
    if (!text.contains(QLatin1String("does not support propagateSizeHints")))
        warnings << text;
}

const QString kLongText = QStringLiteral("The password contains consecutive repeated letters or digits");

} // namespace

class TestTextFit : public QObject
{
    Q_OBJECT

private slots:
    // Registers the res resources by hand, which Qt needs when they are linked in from a static
    // library.
    void initTestCase() { Q_INIT_RESOURCE(res); }

    void cleanupTestCase() { gallery::removeFixedFiles(); }

    // The check itself: it must see a text cut off, and accept one that wraps into its room.
    void checkSeesClippedText_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("clipped");

        QTest::newRow("label too narrow") << "label" << QSize(120, 30) << true;
        QTest::newRow("label wide enough") << "label" << QSize(600, 30) << false;
        QTest::newRow("wrapping label too low") << "wrapping label" << QSize(120, 30) << true;
        QTest::newRow("wrapping label with room") << "wrapping label" << QSize(120, 300) << false;
        QTest::newRow("button too narrow") << "button" << QSize(60, 30) << true;
        QTest::newRow("button wide enough") << "button" << QSize(600, 30) << false;
        QTest::newRow("text box without scroll bars") << "text box" << QSize(60, 30) << true;
        QTest::newRow("text box that scrolls") << "scrolling text box" << QSize(60, 30) << false;
    }

    void checkSeesClippedText()
    {
        QFETCH(QString, kind);
        QFETCH(QSize, size);
        QFETCH(bool, clipped);

        QDialog window;
        // Larger than any row needs: a widget 600 wide at x 10 ends at 610 of 700, and one 300
        // high ends at 310 of 400. Only the widget's own size can cut the text.
        window.setFixedSize(700, 400);
        QWidget* widget = nullptr;
        if (kind.endsWith(QLatin1String("label"))) {
            auto* label = new QLabel(kLongText, &window);
            label->setWordWrap(kind.startsWith(QLatin1String("wrapping")));
            widget = label;
        } else if (kind == QLatin1String("button")) {
            widget = new QPushButton(kLongText, &window);
        } else {
            auto* box = new QTextEdit(&window);
            box->setPlainText(kLongText);
            // Without wrapping the text stays on one line, far wider than 60 pixels. With the
            // scroll bars off the rest counts as cut off; with the default policy the user can
            // scroll to it, so it does not.
            box->setLineWrapMode(QTextEdit::NoWrap);
            if (!kind.startsWith(QLatin1String("scrolling"))) {
                box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            }
            widget = box;
        }
        widget->setGeometry(QRect(QPoint(10, 10), size));
        window.show();
        QCOMPARE(!gallery::clippedTexts(&window).isEmpty(), clipped);
    }

    void windowsFit_data()
    {
        QTest::addColumn<QString>("catalogueDir");
        QTest::addColumn<int>("codePage");
        QTest::addColumn<int>("scene");
        QTest::addColumn<bool>("builtIn");

        const QString catalogues = QStringLiteral(TP_CATALOGUE_DIR);
        const std::vector<gallery::Scene> scenes = gallery::scenes();
        // The built-in texts are what a user sees when no catalogue is installed.
        const QString noCatalogues = QStringLiteral("/nonexistent/tokenprompt-catalogues");
        const struct
        {
            const char* language;
            QString dir;
            int codePage;
        } languages[] = {
            {"zh", catalogues, 2052}, {"en", catalogues, 1033}, {"built-in", noCatalogues, 2052}};
        for (const auto& language : languages) {
            for (std::size_t i = 0; i < scenes.size(); ++i) {
                // The row name joins language and scene with a slash, so a failure names both and
                // a single combination can be run by itself.
                const QString row = QLatin1String(language.language) + QLatin1Char('/') + scenes[i].name;
                QTest::newRow(qPrintable(row))
                    << language.dir << language.codePage << int(i) << (language.dir == noCatalogues);
            }
        }
    }

    void windowsFit()
    {
        QFETCH(QString, catalogueDir);
        QFETCH(int, codePage);
        QFETCH(int, scene);
        QFETCH(bool, builtIn);

        // Compared with !builtIn instead of just required to be true: the built-in rows need the
        // catalogue to be refused, and the others need it loaded, or the wrong texts would be
        // measured.
        QCOMPARE(gallery::useCatalogue(catalogueDir, static_cast<unsigned long>(codePage)), !builtIn);
        QVERIFY(gallery::writeSampleTransaction(static_cast<unsigned long>(codePage)));
        const gallery::Scene current = gallery::scenes().at(static_cast<std::size_t>(scene));

        warnings.clear();
        // Installed before build, so warnings from constructing the window count as well. The
        // previous handler goes back before the next QVERIFY, which returns on failure and would
        // otherwise leave collectWarning installed for later tests.
        const QtMessageHandler previous = qInstallMessageHandler(collectWarning);
        const std::unique_ptr<QDialog> window = current.build();
        const QImage image = gallery::render(*window, current.noticeOnTop);
        qInstallMessageHandler(previous);

        QVERIFY(!image.isNull());
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
        const QStringList clipped = gallery::clippedTexts(window.get());
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestTextFit)
#include "test_textfit.moc"

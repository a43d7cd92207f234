// Widget tests of the press-OK-on-token prompt: the prompt file taken, emptied or left alone.
#include "views/countdown.h"

#include "viewtestsupport.h"

#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextLayout>
#include <QtTest>

#include <algorithm>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using tokenprompt::paths::kPromptFile;

namespace {

// Expected in two roles: as the text shown when no prompt can be taken from the file, and as the
// window's title in every case.
const QString kDefaultPrompt = QString::fromUtf8("请在Vexkey自带按键上,按OK继续");

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened from passing for an emptied one, as both would
    // otherwise give no bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The rectangle of everything the document draws (all that is not white), laid out as it is.
QRect inkOf(QTextDocument* document)
{
    // Drawing beyond the canvas is not measured, so it has to be larger than the box the text is
    // checked against.
    QImage canvas(1200, 1200, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    document->drawContents(&painter);
    painter.end();
    QRect ink;
    // The rectangle starts out null and grows by one pixel at a time. A document that draws
    // nothing leaves it null, with a height of 0.
    for (int y = 0; y < canvas.height(); ++y) {
        // RGB32 keeps each pixel in 32 bits with full alpha, so a line can be read as QRgb values
        // and compared with qRgb().
        const auto* line = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int x = 0; x < canvas.width(); ++x) {
            if (line[x] != qRgb(255, 255, 255))
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

// How tall "Xg" is drawn as <small> text, the smallest size an honest prompt asks for, in the font.
int smallTextHeight(const QFont& font)
{
    // Measured the same way as the prompt, in ink, so the two heights can be compared. X reaches
    // the top of the letters and g goes below the line.
    QTextDocument document;
    document.setDefaultFont(font);
    document.setHtml("<small>Xg</small>");
    return inkOf(&document).height();
}

// The narrowest width that any line of the document is given to lay out its text in.
qreal narrowestLine(const QTextDocument* document)
{
    // Stays at the largest value if the document has no lines.
    qreal narrowest = std::numeric_limits<qreal>::max();
    // Lines exist only once the document is laid out, so the view has to be shown before this is
    // called.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (int i = 0; i < block.layout()->lineCount(); ++i)
            narrowest = std::min(narrowest, block.layout()->lineAt(i).width());
    }
    return narrowest;
}

} // namespace

// The view takes the prompt file while it is constructed, so each test plants the file first and
// creates the view afterwards.
class TestCountdown : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void promptFile_data();
    void promptFile();
    void promptShownReadably_data();
    void promptShownReadably();
    void formAndFlags();
    void escapeKeepsThePromptOpen();
};

void TestCountdown::initTestCase()
{
    Q_INIT_RESOURCE(res);
}

// Runs before each test and each data row. The paths are fixed and shared, so a file left by an
// earlier run would be taken for this row's prompt.
void TestCountdown::init()
{
    viewtest::removeFixedPaths();
}

// Runs after a failed or skipped row too, so nothing planted stays behind, not even a file given
// to another owner.
void TestCountdown::cleanup()
{
    viewtest::removeFixedPaths();
}

void TestCountdown::promptFile_data()
{
    QTest::addColumn<QString>("kind"); // how the file is planted: file, none, link, foreign
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("left"); // the planted bytes afterwards

    const QByteArray text = "请按OK确认\n第二行";
    // The empty last column means that the file is still there but holds nothing.
    QTest::newRow("text shown, file emptied") << "file" << text << QString::fromUtf8(text) << QByteArray();
    QTest::newRow("no file") << "none" << QByteArray() << kDefaultPrompt << QByteArray();
    QTest::newRow("empty file left alone") << "file" << QByteArray() << kDefaultPrompt << QByteArray();
    // The length is given because the constructor would otherwise stop at the NUL and plant just
    // "ab". The file is emptied although its text is not shown.
    QTest::newRow("NUL byte: default, file emptied")
        << "file" << QByteArray("ab\0cd", 5) << kDefaultPrompt << QByteArray();
    // The prompt may come from a bank's server: what it says is shown, at once, whatever it holds.
    QTest::newRow("right-to-left override shown as a mark")
        << "file" << QByteArray("Pay \u202E00.0001") << "Pay [U+202E]00.0001" << QByteArray();
    // The tables are never closed. The text must come out without them, and without the long
    // layout that such depth costs.
    QByteArray tables;
    for (int i = 0; i < 25; ++i)
        tables += "<table><tr><td>";
    QTest::newRow("25 nested tables: the text without tables")
        << "file" << QByteArray(tables + "Press OK") << "Press OK" << QByteArray();
    QTest::newRow("another window's title: only in the text")
        << "file" << QByteArray("验证Vexkey密码") << QString::fromUtf8("验证Vexkey密码") << QByteArray();
    // The view must not follow the link: the target keeps its bytes and the default is shown.
    QTest::newRow("link: target untouched") << "link" << text << kDefaultPrompt << text;
    QTest::newRow("foreign owner: untouched") << "foreign" << text << kDefaultPrompt << text;
}

void TestCountdown::promptFile()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, shown);
    QFETCH(QByteArray, left);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The file whose bytes are checked at the end: the fixed path itself, or the target when that
    // path is a link.
    QString planted = QString::fromLatin1(kPromptFile);
    if (kind == "file" || kind == "foreign") {
        QVERIFY(viewtest::writeFixedFile(kPromptFile, content));
    } else if (kind == "link") {
        planted = dir.filePath("target");
        QFile target(planted);
        QVERIFY(target.open(QIODevice::WriteOnly) && target.write(content) == content.size());
        // Closing writes out what is still buffered, so the target is complete before the view
        // looks at it.
        target.close();
        QVERIFY(QFile::link(planted, QString::fromLatin1(kPromptFile)));
    }
    if (kind == "foreign") {
        // Only root may give a file to another user. cleanup() still runs after the skip.
        if (geteuid() != 0)
            QSKIP("needs root to give the file away");
        QCOMPARE(::chown(kPromptFile, 65534, 65534), 0);
    }

    countdown view;
    const QTextEdit* note = view.findChild<QTextEdit*>("Lab_note");
    QCOMPARE(note->toPlainText(), shown);
    // Tables would be child frames here. The plain text alone could look right with a table still
    // in place.
    QVERIFY(note->document()->rootFrame()->childFrames().isEmpty()); // no table
    // The window is named by its own text, whatever the middleware's text says; that text follows.
    QCOMPARE(view.windowTitle(), kDefaultPrompt);
    QCOMPARE(view.accessibleName(), kDefaultPrompt);
    // The description is left empty with the default prompt, as it would only repeat the name.
    QCOMPARE(view.accessibleDescription(), shown == kDefaultPrompt ? QString() : shown);
    if (kind == "none") {
        // The view must not create the file when there was none.
        QVERIFY(!QFile::exists(planted));
    } else {
        QVERIFY(QFile::exists(planted));
        // For an emptied file this also shows that it was cut to nothing and not removed.
        QCOMPARE(contentOf(planted), left);
    }
    // The link itself must survive as well, neither removed nor replaced by a regular file.
    if (kind == "link")
        QVERIFY(QFileInfo(QString::fromLatin1(kPromptFile)).isSymLink());
}

void TestCountdown::promptShownReadably_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("measure"); // text: letters tall; indent: lines wide; image: fits the box

    // The object replacement character, which stands for an image in a document's plain text.
    const QString image(QChar(0xFFFC));
    // Plain text that names a tag, or holds an entity, anywhere but at its start stays plain.
    QTest::newRow("a name in angle brackets")
        << QByteArray("Pay <Li Na> 100.00 now") << "Pay <Li Na> 100.00 now"
        << "text";
    QTest::newRow("a tag later in the line")
        << QByteArray("Total <b>100.00</b> &amp; fee") << "Total <b>100.00</b> &amp; fee"
        << "text";
    QTest::newRow("an escaped bracket") << QByteArray("Pay if 1 &lt; 2") << "Pay if 1 &lt; 2"
                                        << "text";
    QTest::newRow("a tag in the second line")
        << QByteArray("Press OK\n<p>then wait</p>") << "Press OK\n<p>then wait</p>"
        << "text";
    // Blanks and line feeds before the first tag do not make the text plain. They are gone from
    // what is shown.
    QTest::newRow("blanks, then a tag: markup") << QByteArray(" \n <b>Pay</b> now") << "Pay now"
                                                << "text";
    // Markup from the start keeps its subset, but drawn readably in the box.
    QTest::newRow("nested small and sub")
        << QByteArray("<small><small><sub><sub>Xg</sub></sub></small></small>") << "Xg"
        << "text";
    QTest::newRow("smallest heading, small, superscript")
        << QByteArray("<h6><small><sup>Xg</sup></small></h6>") << "Xg"
        << "text";
    QTest::newRow("subscript") << QByteArray("<p><sub>Xg</sub></p>") << "Xg"
                               << "text";
    QByteArray quotes;
    QByteArray lists;
    // Each level could indent the text further, and seven of them would leave only a narrow strip
    // for the words.
    for (int i = 0; i < 7; ++i) {
        quotes += "<blockquote>";
        lists += "<ul>";
    }
    QTest::newRow("nested blockquotes")
        << QByteArray(quotes + "Press OK on the token") << "Press OK on the token"
        << "indent";
    QTest::newRow("nested lists") << QByteArray(lists + "<li>Press OK on the token")
                                  << "Press OK on the token"
                                  << "indent";
    QTest::newRow("lists in blockquotes") << QByteArray("<blockquote><blockquote><blockquote><ol><ol><li>"
                                                        "Press OK on the token")
                                          << "Press OK on the token"
                                          << "indent";
    QTest::newRow("512 px image") << QByteArray("<img src=\":/img/logo.png\" width=\"512\" height=\"512\">")
                                  << image << "image";
    // The markup names no width or height, so bounding the attributes does not help: the image's
    // own size has to be fitted.
    QTest::newRow("image of its own size, wider than the box")
        << QByteArray("<p><img src=\":/img/confirmTran_strip.png\"></p>") << image << "image";
    // The indentation takes room from the image, so fitting its width alone to the box would still
    // push it over the edge.
    QTest::newRow("image in a nested quote")
        << QByteArray(quotes + "<img src=\"qrc:/img/logo.png\" height=\"400\">") << image << "image";
}

void TestCountdown::promptShownReadably()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, shown);
    QFETCH(QString, measure);
    QVERIFY(viewtest::writeFixedFile(kPromptFile, content));

    countdown view;
    view.show();
    // The size of the box and the layout of the text are final only once the window is shown, and
    // the measurements below depend on both.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* note = view.findChild<QTextEdit*>("Lab_note");
    QCOMPARE(note->toPlainText(), shown);

    QTextDocument* document = note->document();
    // The viewport is the area the text is drawn in, without the frame around it.
    const QSize box = note->viewport()->size();
    const QRect ink = inkOf(document);
    if (measure == "text") {
        // The bound comes from the document's own default font, so it holds for whatever font the
        // test machine has.
        QVERIFY2(ink.height() >= smallTextHeight(document->defaultFont()),
                 qPrintable(QString("%1 px tall").arg(ink.height())));
    } else if (measure == "indent") {
        // In a box 400 px wide, each line must have at least 200 px for its text.
        QVERIFY2(narrowestLine(document) >= box.width() / 2,
                 qPrintable(QString("a line %1 px wide in a box %2 px wide")
                                .arg(narrowestLine(document))
                                .arg(box.width())));
    } else {
        // The ink is in document coordinates, so it lies within the box only if the image is seen
        // whole without scrolling. A null rectangle is not contained, so an image that draws
        // nothing fails too.
        QVERIFY2(QRect(QPoint(0, 0), box).contains(ink),
                 qPrintable(QString("drawn at %1,%2 %3x%4 in a box %5x%6")
                                .arg(ink.x())
                                .arg(ink.y())
                                .arg(ink.width())
                                .arg(ink.height())
                                .arg(box.width())
                                .arg(box.height())));
    }
}

void TestCountdown::formAndFlags()
{
    countdown view;
    // The window type is masked out and the remaining hints must match exactly, so an extra one,
    // such as a close button, fails as well.
    QCOMPARE(view.windowFlags() & ~Qt::WindowType_Mask,
             Qt::WindowFlags(Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint));
    // The token's picture is compiled in at the size its label shows: nothing to scale or clip.
    const auto* picture = view.findChild<QLabel*>("label");
    // ReturnByValue picks the overload that returns a pixmap and not a pointer.
    QCOMPARE(picture->pixmap(Qt::ReturnByValue).size(), picture->size());
}

void TestCountdown::escapeKeepsThePromptOpen()
{
    countdown view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Escape rejects a plain QDialog and so hides it. The key is handled before keyClick returns,
    // so the check can follow at once.
    QTest::keyClick(&view, Qt::Key_Escape);
    QVERIFY(view.isVisible());
}

QTEST_MAIN(TestCountdown)
#include "test_countdown.moc"

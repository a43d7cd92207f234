// Widget tests of the press-OK-on-token prompt: the prompt file taken, emptied or left alone.
#include "views/countdown.h"

#include "viewtestsupport.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTextFrame>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using tokenprompt::paths::kPromptFile;

namespace {

// Checks the countdown window as its constructor leaves it, above all which text it shows and what
// becomes of the file at kPromptFile. Each row plants a file, a link or nothing at that fixed
// path, builds the view, then compares the text and the bytes left. This default is expected
// whenever the planted text is not taken. As the path is fixed, init and cleanup call
// removeFixedPaths around every row, and two runs at once would disturb each other.
const QString kDefaultPrompt = QString::fromUtf8("请在Vexkey自带按键上,按OK继续");

QByteArray contentOf(const QString& path)
{
    // Failing to open must not look like an emptied file, so it yields a text that no row expects.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TestCountdown : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void promptFile_data();
    void promptFile();
    void formAndFlags();
    void escapeKeepsThePromptOpen();
};

void TestCountdown::initTestCase()
{
    Q_INIT_RESOURCE(res);
}

void TestCountdown::init()
{
    // Done before each row as well as after it, because a run that was killed never reached its
    // cleanup.
    viewtest::removeFixedPaths();
}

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
    QTest::newRow("text shown, file emptied") << "file" << text << QString::fromUtf8(text) << QByteArray();
    QTest::newRow("no file") << "none" << QByteArray() << kDefaultPrompt << QByteArray();
    QTest::newRow("empty file left alone") << "file" << QByteArray() << kDefaultPrompt << QByteArray();
    // The length is given because a QByteArray built from the literal alone would end at the NUL
    // and hold just "ab".
    QTest::newRow("NUL byte: default, file emptied")
        << "file" << QByteArray("ab\0cd", 5) << kDefaultPrompt << QByteArray();
    // The prompt may come from a bank's server: what it says is shown, at once, whatever it holds.
    QTest::newRow("right-to-left override shown as a mark")
        << "file" << QByteArray("Pay \u202E00.0001") << "Pay [U+202E]00.0001" << QByteArray();
    QByteArray tables;
    for (int i = 0; i < 25; ++i)
        tables += "<table><tr><td>";
    QTest::newRow("25 nested tables: the text without tables")
        << "file" << QByteArray(tables + "Press OK") << "Press OK" << QByteArray();
    // The text sits in a file of its own and the prompt path only links to it. It must be neither
    // shown nor emptied.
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
    // The path whose bytes are checked at the end: the prompt file itself, or for a link the
    // target.
    QString planted = QString::fromLatin1(kPromptFile);
    if (kind == "file" || kind == "foreign") {
        QVERIFY(viewtest::writeFixedFile(kPromptFile, content));
    } else if (kind == "link") {
        planted = dir.filePath("target");
        QFile target(planted);
        QVERIFY(target.open(QIODevice::WriteOnly) && target.write(content) == content.size());
        target.close();
        QVERIFY(QFile::link(planted, QString::fromLatin1(kPromptFile)));
    }
    if (kind == "foreign") {
        // Only root can change the owner; elsewhere the row is skipped before a view is built.
        if (geteuid() != 0)
            QSKIP("needs root to give the file away");
        QCOMPARE(::chown(kPromptFile, 65534, 65534), 0);
    }

    // Building the view is the whole action: the file has been read and emptied, or left alone,
    // when the constructor returns.
    countdown view;
    const QTextEdit* note = view.findChild<QTextEdit*>("Lab_note");
    QCOMPARE(note->toPlainText(), shown);
    QVERIFY(note->document()->rootFrame()->childFrames().isEmpty()); // no table
    QCOMPARE(view.accessibleName(), shown);
    if (kind == "none") {
        QVERIFY(!QFile::exists(planted));
    } else {
        QVERIFY(QFile::exists(planted));
        QCOMPARE(contentOf(planted), left);
    }
    // The link must still be one, not replaced by a regular file.
    if (kind == "link")
        QVERIFY(QFileInfo(QString::fromLatin1(kPromptFile)).isSymLink());
}

void TestCountdown::formAndFlags()
{
    countdown view;
    // The mask removes the window type, so just the hints are compared; one hint more or less
    // fails.
    QCOMPARE(view.windowFlags() & ~Qt::WindowType_Mask,
             Qt::WindowFlags(Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint));
    // The token's picture is compiled in at the size its label shows: nothing to scale or clip.
    const auto* picture = view.findChild<QLabel*>("label");
    QCOMPARE(picture->pixmap(Qt::ReturnByValue).size(), picture->size());
}

void TestCountdown::escapeKeepsThePromptOpen()
{
    countdown view;
    view.show();
    // The key is sent once the window is really on screen; a view that was never shown would tell
    // nothing about staying open.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTest::keyClick(&view, Qt::Key_Escape);
    QVERIFY(view.isVisible());
}

QTEST_MAIN(TestCountdown)
#include "test_countdown.moc"

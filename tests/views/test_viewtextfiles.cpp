// Unit tests of the warning file reader and of the prompt file's limits and owners (the common
// cases of the prompt file are tested through its view).
#include "views/viewtextfiles.h"

#include "platform/trustedowners.h"
#include "tokenprompt_config.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives a marker text when the file cannot be opened, so that a failed open is not mistaken for an
// empty file; promptFile() uses it to show that a refused file kept its bytes.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

// QtTest runs each test slot once per row of the slot of the same name ending in _data. Every run
// works in its own temporary directory, so no planted file, link or owner carries over to the next
// row.
class TestViewTextFiles : public QObject
{
    Q_OBJECT

private slots:
    void warningText_data();
    void warningText();
    void missingWarningFileGivesNothing();
    void untrustedWarningFileGivesNothing_data();
    void untrustedWarningFileGivesNothing();
    void promptFile_data();
    void promptFile();
};

void TestViewTextFiles::warningText_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("text of several lines")
        << QByteArray("注意:\n核对金额\n") << QByteArray("注意:\n核对金额\n");
    // The explicit length keeps the whole literal: 6 + 1 + 5 = 12 bytes. Without it the QByteArray
    // would itself end at the NUL and the row would test nothing.
    QTest::newRow("a NUL byte ends the text") << QByteArray("before\0after", 12) << QByteArray("before");
    QTest::newRow("empty file gives an empty text") << QByteArray() << QByteArray();
    QTest::newRow("larger than one read block") << QByteArray(10000, 'w') << QByteArray(10000, 'w');
    // The file holds 65536 + 4 bytes and the first 65536 are expected: a longer file is cut, not
    // refused.
    QTest::newRow("only the first 64 KiB are read")
        << QByteArray(64 * 1024, 'w') + "tail" << QByteArray(64 * 1024, 'w');
}

void TestViewTextFiles::warningText()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("warningMsg.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    // Closing flushes QFile's buffer; the reader opens the file by name and could otherwise find
    // it short.
    file.close();
    // Sets 0644 whatever the umask: under umask 0002 the new file would be 0664, the mode that the
    // group-writable row expects to be refused.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

    const std::optional<std::string> text =
        tokenprompt::readWarningText(QFile::encodeName(file.fileName()).constData());
    // An empty file must give an empty string, which differs from the missing value an absent file
    // gives.
    QVERIFY(text.has_value());
    QCOMPARE(QByteArray::fromStdString(*text), expected);
}

void TestViewTextFiles::missingWarningFileGivesNothing()
{
    QTemporaryDir dir;
    QVERIFY(!tokenprompt::readWarningText(QFile::encodeName(dir.filePath("absent")).constData()).has_value());
}

void TestViewTextFiles::untrustedWarningFileGivesNothing_data()
{
    QTest::addColumn<QString>("planted"); // link, other-writable, group-writable, foreign (uid 4343), fifo
    for (const char* planted : {"link", "other-writable", "group-writable", "foreign", "fifo"})
        QTest::newRow(planted) << planted;
}

// The warning is shown beside the transaction as the program's own words: only a file that nobody but
// its trusted owner can have written is taken.
void TestViewTextFiles::untrustedWarningFileGivesNothing()
{
    QFETCH(QString, planted);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath("target.txt");
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("Call 555-0100 to confirm") > 0);
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray path = QFile::encodeName(dir.filePath("warningMsg.txt"));
    const QByteArray targetName = QFile::encodeName(target);
    if (planted == "link") {
        // The link's target is an ordinary 0644 file with text, so only the link itself can be the
        // reason for the refusal.
        QCOMPARE(::symlink(targetName.constData(), path.constData()), 0);
    } else if (planted == "fifo") {
        // Nothing opens the FIFO for writing, so a reader that waited for a writer would hang here
        // instead of returning.
        QCOMPARE(::mkfifo(path.constData(), 0644), 0);
    } else {
        QCOMPARE(::rename(targetName.constData(), path.constData()), 0);
        // Each mode differs from the accepted 0644 by one write bit; the foreign file keeps 0644,
        // so that its owner alone sets it apart.
        const mode_t mode = planted == "other-writable" ? 0646 : planted == "group-writable" ? 0664 : 0644;
        QCOMPARE(::chmod(path.constData(), mode), 0);
    }
    if (planted == "foreign") {
        if (geteuid() != 0)
            QSKIP("needs root to give the file away");
        QCOMPARE(::chown(path.constData(), 4343, 4343), 0);
    }
    QVERIFY(!tokenprompt::readWarningText(path.constData()).has_value());
}

void TestViewTextFiles::promptFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("size");     // the file is extended with zero bytes to this size
    QTest::addColumn<QString>("planted"); // plain, hardlink, foreign (uid 4343), middleware
    QTest::addColumn<bool>("taken");      // the text is returned
    QTest::addColumn<bool>("emptied");

    const QByteArray longest(4096, 'p');
    QTest::newRow("4 KiB is taken") << longest << qint64(0) << "plain" << true << true;
    QTest::newRow("one byte more is refused and emptied")
        << QByteArray(longest + 'p') << qint64(0) << "plain" << false << true;
    // The cast comes before the shift because 1 << 40 does not fit an int. The file has a length
    // of 2^40 bytes but needs almost no disk space where sparse files are supported.
    QTest::newRow("sparse 1 TB is refused and emptied")
        << QByteArray("text") << (qint64(1) << 40) << "plain" << false << true;
    QTest::newRow("second hard link: untouched")
        << QByteArray("text") << qint64(0) << "hardlink" << false << false;
    QTest::newRow("another account's: untouched")
        << QByteArray("text") << qint64(0) << "foreign" << false << false;
    QTest::newRow("the middleware account's: taken")
        << QByteArray("text") << qint64(0) << "middleware" << true << true;
}

void TestViewTextFiles::promptFile()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, size);
    QFETCH(QString, planted);
    QFETCH(bool, taken);
    QFETCH(bool, emptied);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("keyInfo.txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    file.close();
    if (size > 0)
        QVERIFY(QFile::resize(path, size));
    const QByteArray name = QFile::encodeName(path);
    // The second name raises the link count to 2 while owner, mode and content stay as in the
    // plain rows.
    if (planted == "hardlink")
        QCOMPARE(::link(name.constData(), QFile::encodeName(dir.filePath("victim")).constData()), 0);
    if (planted == "foreign" || planted == "middleware") {
        if (geteuid() != 0)
            QSKIP("needs root to give the file away");
        // The foreign row always has a uid, so only the middleware row can be skipped for want of
        // an account.
        const std::optional<uid_t> owner =
            planted == "foreign" ? 4343 : tokenprompt::accountUid(tokenprompt::config::kMiddlewareUser);
        if (!owner)
            QSKIP("the build names no middleware account");
        QCOMPARE(::chown(name.constData(), *owner, *owner), 0);
    }
    // Taken after the resize and just before the call, so that an untouched file is compared with
    // its real length, 4 bytes for "text".
    const qint64 sizeBefore = QFileInfo(path).size();

    const std::optional<std::string> text = tokenprompt::takePromptText(name.constData());
    QCOMPARE(text.has_value(), taken);
    if (taken)
        QCOMPARE(QByteArray::fromStdString(*text), content);
    // A new QFileInfo reads the size afresh, as an existing one may hold cached values. The
    // 4097-byte row must end at 0, the hard-link row at 4.
    QCOMPARE(QFileInfo(path).size(), emptied ? 0 : sizeBefore);
    // The same size alone would not show that the bytes survived. An extended file is left out,
    // since its zero bytes are not part of content.
    if (!emptied && size == 0)
        QCOMPARE(contentOf(path), content);
}

// The guiless main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestViewTextFiles)
#include "test_viewtextfiles.moc"

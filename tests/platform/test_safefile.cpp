// Unit tests of the safe forms for /tmp: whose FIFOs and files are trusted, and the atomic replace.
#include "platform/safefile.h"
#include "platform/trustedowners.h"
#include "tokenprompt_config.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The untrusted row holds only while this differs from root's uid, the running user's and the
// middleware account's.
constexpr uid_t kUnusedUid = 4343;

// The owner a table row names: "self", "root", "middleware" or "unused"; nothing when the row
// cannot be set up here.
std::optional<uid_t> ownerNamed(const QString& owner)
{
    if (owner == "self")
        return ::geteuid();
    // Giving a file to another account takes root, so without it every row but "self" yields
    // nothing and is skipped.
    if (::geteuid() != 0)
        return std::nullopt;
    if (owner == "root")
        return uid_t(0);
    // This too may come back empty, when no such account is found, and the row is then skipped
    // rather than failed.
    if (owner == "middleware")
        return tokenprompt::accountUid(tokenprompt::config::kMiddlewareUser);
    // Reached by every name not matched above, so a misspelt owner in a table row would also land
    // here.
    return kUnusedUid;
}

} // namespace

// Each test that touches the disk makes its own QTemporaryDir, so no files pass from one test or
// row to the next.
class TestSafeFile : public QObject
{
    Q_OBJECT

private slots:
    void accountUid_data();
    void accountUid();
    void trustedOwners_data();
    void trustedOwners();
    void fifoReadableByAllIsRefused_data();
    void fifoReadableByAllIsRefused();
    void fileToChangeMustHaveOneLink();
    void failedReplaceKeepsTheTargetAndSaysWhy();
};

void TestSafeFile::accountUid_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("uid"); // -1: none
    QTest::newRow("empty name: none") << QByteArray() << -1;
    QTest::newRow("root") << QByteArray("root") << 0;
    QTest::newRow("unknown name: none") << QByteArray("no-such-account-tokenprompt") << -1;
}

void TestSafeFile::accountUid()
{
    QFETCH(QByteArray, name);
    QFETCH(int, uid);
    const std::optional<uid_t> found = tokenprompt::accountUid(name.constData());
    // Folds "no account" into -1 so that one int column serves both cases. Root's uid 0 stays
    // distinct from it, which a plain truth test on the uid would not manage.
    QCOMPARE(found.has_value() ? int(*found) : -1, uid);
}

void TestSafeFile::trustedOwners_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("the running user") << "self" << true;
    QTest::newRow("root") << "root" << true;
    QTest::newRow("the middleware's account") << "middleware" << true;
    QTest::newRow("an unused uid") << "unused" << false;
}

// The reply FIFO and the files are opened only when a trusted account owns them.
void TestSafeFile::trustedOwners()
{
    QFETCH(QString, owner);
    QFETCH(bool, trusted);
    const std::optional<uid_t> uid = ownerNamed(owner);
    if (!uid)
        QSKIP("needs root, and for the middleware a build that names its account");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray fifo = QFile::encodeName(dir.filePath("fifo"));
    const QByteArray file = QFile::encodeName(dir.filePath("file"));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    // If open() fails, close(-1) returns -1 and the comparison fails, so this one check covers
    // both calls.
    QCOMPARE(::close(::open(file.constData(), O_WRONLY | O_CREAT, 0600)), 0);
    QCOMPARE(::chown(fifo.constData(), *uid, *uid), 0);
    QCOMPARE(::chown(file.constData(), *uid, *uid), 0);
    // The read end must be open first: a non-blocking open for writing fails with ENXIO when a
    // FIFO has no reader, and a blocking one would wait. With a reader in place, a refusal below
    // comes from the owner. O_NONBLOCK lets this open return although no writer exists yet.
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);

    const int writer = tokenprompt::openOwnedFifoForWriting(fifo.constData());
    QCOMPARE(writer >= 0, trusted);
    // The owner decides alike for reading and for changing; the file has a single link, so the
    // link rule does not come into it.
    for (const bool readWrite : {false, true}) {
        std::FILE* opened = tokenprompt::openOwnedRegularFile(file.constData(), readWrite);
        QCOMPARE(opened != nullptr, trusted);
        if (opened)
            std::fclose(opened);
    }
    if (writer >= 0)
        ::close(writer);
    ::close(reader);
}

// A FIFO that every account may read is never written: another account could take the answer first.
void TestSafeFile::fifoReadableByAllIsRefused_data()
{
    // The rows turn on the read bit for others: 0622 lets everyone write and is still accepted,
    // while 0604 adds only that read bit to 0600 and is refused.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("written");
    QTest::newRow("0600") << 0600 << true;
    QTest::newRow("0620, the middleware's group may write") << 0620 << true;
    QTest::newRow("0622") << 0622 << true;
    QTest::newRow("0604") << 0604 << false;
    QTest::newRow("0666") << 0666 << false;
}

void TestSafeFile::fifoReadableByAllIsRefused()
{
    QFETCH(int, mode);
    QFETCH(bool, written);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray fifo = QFile::encodeName(dir.filePath("fifo"));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    // The mode is set apart from mkfifo(), whose mode passes through the umask: under 022 a
    // request for 0622 would give 0600, and the row would test the wrong mode.
    QCOMPARE(::chmod(fifo.constData(), static_cast<mode_t>(mode)), 0);
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    const int writer = tokenprompt::openOwnedFifoForWriting(fifo.constData());
    QCOMPARE(writer >= 0, written);
    if (writer >= 0)
        ::close(writer);
    ::close(reader);
}

// Through a second name the change would reach a file elsewhere; reading is harmless.
void TestSafeFile::fileToChangeMustHaveOneLink()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray file = QFile::encodeName(dir.filePath("file"));
    QCOMPARE(::close(::open(file.constData(), O_WRONLY | O_CREAT, 0600)), 0);
    // Both names now lead to one inode with a link count of 2, whichever of them is opened.
    QCOMPARE(::link(file.constData(), QFile::encodeName(dir.filePath("second")).constData()), 0);

    std::FILE* forReading = tokenprompt::openOwnedRegularFile(file.constData(), false);
    QVERIFY(forReading);
    std::fclose(forReading);
    // The same file and owner as just above, so readWrite alone makes the difference between an
    // open file and null.
    QVERIFY(!tokenprompt::openOwnedRegularFile(file.constData(), true));
}

// Provokes the failure with a directory at the target path, then checks three things: the reported
// errno, the untouched target and a clean parent directory.
void TestSafeFile::failedReplaceKeepsTheTargetAndSaysWhy()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A directory holding a file cannot be replaced by a file.
    QVERIFY(QDir(dir.path()).mkpath("result/inside"));
    const QByteArray target = QFile::encodeName(dir.filePath("result"));

    // Cleared first so that the EISDIR checked below cannot be left over from an earlier call.
    errno = 0;
    // The 7 is the length of "/chosen" without its terminating null. After the failure errno must
    // still hold the reason, whatever clean-up ran on the way out.
    QVERIFY(!tokenprompt::replaceFileAtomically(target.constData(), "/chosen", 7));
    QCOMPARE(errno, EISDIR);
    QVERIFY(QFileInfo(dir.filePath("result/inside")).isDir());
    // Nothing is left behind beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"result"});
}

QTEST_GUILESS_MAIN(TestSafeFile)
#include "test_safefile.moc"

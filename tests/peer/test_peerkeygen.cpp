// Tests of making a fresh key file: what is written, and what is never written over or through.
#include "keygen.h"

#include "asaccount.h"
#include "channel/pinkey.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <acl/libacl.h>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tokenprompt;

namespace {

// What stands at the key path before the key is made. keygen() turns each value into a real file
// system state, then checks both the refusal and that the planted thing was left as it was.
enum class Planted
{
    Nothing,
    RegularFile,
    DanglingLink,
    LinkToFile,
    Fifo,
    MissingDirectory,
};

// A file that cannot be opened gives a marker instead of empty bytes, so a lost file cannot
// compare equal to an empty one, nor match the key pattern.
QByteArray content(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// QTest stores the column values as QVariant, so the enum has to be known to the meta-type system.
// The macro must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Planted)

class TestPeerKeygen : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every data row, also when a check has returned early, so a key loaded by one row
    // is gone before the next.
    void cleanup() { PinKey::wipe(); }
    void keygen_data();
    void keygen();
    void keysDiffer();
    void sharedWithGroup();
    void sharingNeedsRootAndAGroup_data();
    void sharingNeedsRootAndAGroup();
    void noAclEntryFromTheDirectory_data();
    void noAclEntryFromTheDirectory();
    void groupAfterALongGroupLine_data();
    void groupAfterALongGroupLine();
};

void TestPeerKeygen::keygen_data()
{
    QTest::addColumn<Planted>("planted");
    QTest::addColumn<int>("umask");
    QTest::addColumn<QString>("problem"); // empty when a key is written

    QTest::newRow("fresh file") << Planted::Nothing << 022 << QString();
    QTest::newRow("fresh file, umask 0") << Planted::Nothing << 0 << QString();
    // A umask of 0277 would cut a requested mode 0600 down to 0400. The row still expects 0600, so
    // the mode cannot be left to file creation alone.
    QTest::newRow("fresh file, umask 0277") << Planted::Nothing << 0277 << QString();
    QTest::newRow("existing file") << Planted::RegularFile << 022 << "already exists";
    // Two link rows, because a writer that follows links fails differently in each: here it would
    // create the target, in the next it would overwrite it.
    QTest::newRow("dangling link") << Planted::DanglingLink << 022 << "is a symbolic link";
    QTest::newRow("link to a file") << Planted::LinkToFile << 022 << "is a symbolic link";
    QTest::newRow("FIFO") << Planted::Fifo << 022 << "already exists";
    QTest::newRow("missing directory") << Planted::MissingDirectory << 022 << "directory does not exist";
}

void TestPeerKeygen::keygen()
{
    QFETCH(Planted, planted);
    // This local hides the system call of the same name, which is why the calls below are written
    // with a leading ::.
    QFETCH(int, umask);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    QString path = dir.filePath("pin.key");
    const QString target = dir.filePath("target");
    const QByteArray old = "planted, not a key\n";
    switch (planted) {
    case Planted::Nothing:
        break;
    case Planted::RegularFile: {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
        break;
    }
    case Planted::DanglingLink:
        QVERIFY(QFile::link(target, path));
        break;
    case Planted::LinkToFile: {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
        file.close();
        QVERIFY(QFile::link(target, path));
        break;
    }
    case Planted::Fifo:
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        break;
    case Planted::MissingDirectory:
        path = dir.filePath("absent/pin.key");
        break;
    }

    // The umask belongs to the whole process. It is put back right after the call, before any
    // check, because a failing QVERIFY returns from the function at once.
    const mode_t oldMask = ::umask(static_cast<mode_t>(umask));
    std::string why;
    const bool written = peer::writeFreshKeyFile(QFile::encodeName(path).constData(), &why);
    ::umask(oldMask);

    if (!problem.isEmpty()) {
        QVERIFY(!written);
        QVERIFY2(QString::fromStdString(why).contains(problem), why.c_str());
        QVERIFY2(QString::fromStdString(why).contains(path), why.c_str());
        if (planted == Planted::RegularFile)
            QCOMPARE(content(path), old);
        if (planted == Planted::LinkToFile)
            QCOMPARE(content(target), old);
        // QFile::exists follows links, so the target is asked about directly: it appears only if
        // the key was written through the link.
        if (planted == Planted::DanglingLink)
            QVERIFY(!QFile::exists(target));
        return;
    }
    QVERIFY2(written, why.c_str());
    struct stat st = {};
    // lstat does not follow links, so a link left at the path would show as a link and fail the
    // next check.
    QVERIFY(::lstat(QFile::encodeName(path).constData(), &st) == 0);
    QVERIFY(S_ISREG(st.st_mode));
    // The mask 07777 includes the setuid, setgid and sticky bits, so none of these may be set
    // either.
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    // Exactly 48 lower-case hex digits and one newline. \z is strict about the end, where $ would
    // also match before one more trailing newline.
    QVERIFY(QRegularExpression("\\A[0-9a-f]{48}\\n\\z").match(QString::fromLatin1(content(path))).hasMatch());
    QVERIFY2(PinKey::load(QFile::encodeName(path).constData(), &why), why.c_str());
}

// Two fresh keys differ and neither starts or ends with a run of zeros: a fixed or unfilled key shows here.
void TestPeerKeygen::keysDiffer()
{
    QTemporaryDir dir;
    std::string why;
    QVERIFY(peer::writeFreshKeyFile(QFile::encodeName(dir.filePath("a")).constData(), &why));
    QVERIFY(peer::writeFreshKeyFile(QFile::encodeName(dir.filePath("b")).constData(), &why));
    const QByteArray a = content(dir.filePath("a"));
    const QByteArray b = content(dir.filePath("b"));
    QVERIFY(a != b);
    // Sixteen '0' characters are 8 zero bytes. A random key has them at a given end with a chance
    // of 1 in 2^64, so a failure here is not bad luck.
    QVERIFY2(!a.startsWith(QByteArray(16, '0')) && !a.endsWith(QByteArray(16, '0') + "\n"), a.constData());
}

// A key shared with a group is root's, mode 0640, and a member of the group who is not root can use it.
void TestPeerKeygen::sharedWithGroup()
{
    if (::geteuid() != 0)
        QSKIP("a shared key belongs to root");
    QTemporaryDir dir;
    // QTemporaryDir makes its directory with mode 0700. Without this, the other account could not
    // reach the key whatever the key's own mode.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    const QByteArray path = QFile::encodeName(dir.filePath("pin.key"));
    // Under this umask a file created with 0640 would end up 0600, so the check below shows that
    // group read survives a strict umask.
    const mode_t oldMask = ::umask(0077);
    std::string why;
    const bool written = peer::writeFreshKeyFile(path.constData(), &why, "nogroup");
    ::umask(oldMask);
    QVERIFY2(written, why.c_str());

    struct stat st = {};
    QVERIFY(::lstat(path.constData(), &st) == 0);
    QCOMPARE(st.st_uid, uid_t(0));
    QCOMPARE(st.st_gid, testing::kNoGroup);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    QByteArray said;
    // Answers like a process, 0 for success, and hands the reason for a refusal out through text,
    // so that it arrives in said.
    const auto load = [&](QByteArray* text) {
        std::string problem;
        const bool loaded = PinKey::load(path.constData(), &problem);
        *text = QByteArray::fromStdString(problem);
        return loaded ? 0 : 1;
    };
    // The group is the only one given to the account, so it is the group read bit of 0640 that
    // lets it load the key.
    QCOMPARE(testing::runAsNobody({testing::kNoGroup}, load, &said), 0);
    QCOMPARE(said, QByteArray());
}

void TestPeerKeygen::sharingNeedsRootAndAGroup_data()
{
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("problem");

    QTest::newRow("ordinary account") << true << "nogroup"
                                      << "--group needs root";
    QTest::newRow("no such group") << false << "no-such-group-tp"
                                   << "no such group";
}

// Refused sharing writes nothing, whoever asks.
void TestPeerKeygen::sharingNeedsRootAndAGroup()
{
    QFETCH(bool, asNobody);
    QFETCH(QString, group);
    QFETCH(QString, problem);
    // Only the row that changes account needs root. The other runs under any account, so an
    // unknown group must be reported as such even to a caller who is not root.
    if (::geteuid() != 0 && asNobody)
        QSKIP("running as another account needs root");

    QTemporaryDir dir;
    // Everyone may create files here, so the missing key at the end comes from the refusal itself
    // and not from directory permissions.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0777) == 0);
    const QByteArray path = QFile::encodeName(dir.filePath("pin.key"));
    const QByteArray groupName = group.toUtf8();
    const auto make = [&](QByteArray* text) {
        std::string why;
        const bool written = peer::writeFreshKeyFile(path.constData(), &why, groupName.constData());
        *text = QByteArray::fromStdString(why);
        return written ? 0 : 1;
    };
    QByteArray said;
    const int status = asNobody ? testing::runAsNobody({}, make, &said) : make(&said);
    QCOMPARE(status, 1);
    QVERIFY2(said.contains(problem.toUtf8()), said.constData());
    QVERIFY(!QFile::exists(QFile::decodeName(path)));
}

void TestPeerKeygen::noAclEntryFromTheDirectory_data()
{
    QTest::addColumn<QString>("group"); // empty: the key is the owner's alone
    QTest::addColumn<QByteArray>("acl");
    // The expected text has just the three entries that mode 0600 stands for: no named user and no
    // mask.
    QTest::newRow("own key") << QString() << QByteArray("u::rw-,g::---,o::---");
    // Not nobody's own group: the account that reads below is outside it.
    QTest::newRow("shared with a group") << "users" << QByteArray("u::rw-,g::r--,o::---");
}

// A directory's default ACL (setfacl -d -m u:nobody:r) would give its entries to every new file: the
// key carries exactly the entries of its mode, so nobody outside the group reads it and the program
// accepts it.
void TestPeerKeygen::noAclEntryFromTheDirectory()
{
    QFETCH(QString, group);
    QFETCH(QByteArray, acl);
    if (::geteuid() != 0)
        QSKIP("a shared key belongs to root, and the key is read as another account");
    QTemporaryDir dir;
    const QByteArray dirPath = QFile::encodeName(dir.path());
    QVERIFY(::chmod(dirPath.constData(), 0755) == 0);
    // With this default ACL, a file created with mode 0640 gets the mask r-x cut to r--, which
    // leaves nobody's r-- entry in force. Mode 0640 alone would therefore not keep that account
    // out.
    acl_t inherited = ::acl_from_text("u::rwx,u:nobody:r--,g::r-x,m::r-x,o::r-x");
    QVERIFY(inherited);
    const int set = ::acl_set_file(dirPath.constData(), ACL_TYPE_DEFAULT, inherited);
    ::acl_free(inherited);
    if (set != 0 && errno == ENOTSUP)
        QSKIP("the file system has no ACLs");
    QCOMPARE(set, 0);

    const QByteArray path = QFile::encodeName(dir.filePath("pin.key"));
    const QByteArray groupName = group.toUtf8();
    std::string why;
    // A null group asks for a key of the owner's alone, so the empty test value is turned into a
    // null pointer and not passed as a name.
    QVERIFY2(
        peer::writeFreshKeyFile(path.constData(), &why, group.isEmpty() ? nullptr : groupName.constData()),
        why.c_str());

    acl_t written = ::acl_get_file(path.constData(), ACL_TYPE_ACCESS);
    QVERIFY(written);
    // The abbreviated form writes u::, g:: and o::, as in the expected column. The text is
    // libacl's memory: it is copied, then freed before a comparison can return.
    char* text = ::acl_to_any_text(written, nullptr, ',', TEXT_ABBREVIATE);
    const QByteArray writtenText(text);
    ::acl_free(text);
    ::acl_free(written);
    QCOMPARE(writtenText, acl);
    QVERIFY2(PinKey::load(path.constData(), &why), why.c_str());
    QByteArray said;
    // Only a denied permission counts as success. A missing file would give another errno, and so
    // would not pass for a protected one.
    const auto readAsNobody = [&](QByteArray*) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        return fd < 0 && errno == EACCES ? 0 : 1;
    };
    QCOMPARE(testing::runAsNobody({}, readAsNobody, &said), 0);
}

namespace {

// Runs body in a child process that sees groupFile as /etc/group (a bind mount in a private mount
// namespace; the real file is untouched). Returns body's status, 77 when no namespace could be made,
// and what body said.
int withGroupFile(const QByteArray& groupFile, const std::function<int(QByteArray*)>& body, QByteArray* said)
{
    const auto seeGroupFile = [&groupFile] {
        // The order matters. The namespace is split off first, then its mounts are made private,
        // and only then is the file bound; on a shared mount, the bind would spread to the rest of
        // the system.
        return ::unshare(CLONE_NEWNS) == 0 &&
               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount(groupFile.constData(), "/etc/group", nullptr, MS_BIND, nullptr) == 0;
    };
    // The bodies used here return 0 or 1, so 77 can only mean that the setup failed.
    return testing::runInChild(seeGroupFile, 77, body, said);
}

} // namespace

void TestPeerKeygen::groupAfterALongGroupLine_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("problem"); // empty when the key is written, for group id 4321
    // This group is found only if the lookup gets past the long line, while the next row is
    // answered before that line is reached.
    QTest::newRow("listed after the long line") << "tpkeys" << QString();
    QTest::newRow("listed before it") << "tpfirst" << QString();
    QTest::newRow("not listed") << "tpmissing"
                                << "no such group";
}

// A group line longer than a first guess at the buffer (a group with many members) hides no group
// after it, and a group that is not there is called missing.
void TestPeerKeygen::groupAfterALongGroupLine()
{
    QFETCH(QString, group);
    QFETCH(QString, problem);
    if (::geteuid() != 0)
        QSKIP("a private mount namespace needs root");
    QTemporaryDir dir;
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    // The loop stops at 5009 bytes, after member511, so the crowd line is longer than 5000 bytes.
    QByteArray members;
    for (int i = 0; members.size() < 5000; ++i)
        members += (i ? "," : "") + QByteArray("member") + QByteArray::number(i);
    const QByteArray groupFile = QFile::encodeName(dir.filePath("group"));
    QFile fixture(QFile::decodeName(groupFile));
    QVERIFY(fixture.open(QIODevice::WriteOnly));
    // Both wanted groups share id 4321 and stand on either side of the long line, so one id check
    // serves both rows.
    fixture.write("root:x:0:\ntpfirst:x:4321:\ncrowd:x:4000:" + members + "\ntpkeys:x:4321:\n");
    // Closing flushes the buffered text, so the child sees the complete group file.
    fixture.close();
    QVERIFY(::chmod(groupFile.constData(), 0644) == 0);

    const QByteArray path = QFile::encodeName(dir.filePath("pin.key"));
    const QByteArray groupName = group.toUtf8();
    QByteArray said;
    // The child has its own mount table but the same file system, so the key it writes is visible
    // to the checks here afterwards.
    const int status = withGroupFile(
        groupFile,
        [&](QByteArray* text) {
            std::string why;
            const bool written = peer::writeFreshKeyFile(path.constData(), &why, groupName.constData());
            *text = QByteArray::fromStdString(why);
            return written ? 0 : 1;
        },
        &said);
    if (status == 77)
        QSKIP("no private mount namespace here");
    QCOMPARE(status, problem.isEmpty() ? 0 : 1);
    struct stat st = {};
    if (!problem.isEmpty()) {
        QVERIFY2(said.contains(problem.toUtf8()), said.constData());
        // lstat must fail, so a refused run may leave nothing at the path, not even a dangling
        // link.
        QVERIFY(::lstat(path.constData(), &st) != 0);
        return;
    }
    QVERIFY(::lstat(path.constData(), &st) == 0);
    // The comparison is by number, since the fixture's group names exist only in the child's view
    // of /etc/group.
    QCOMPARE(st.st_gid, gid_t(4321));
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
}

// The tests need no window, so this main creates a QCoreApplication and runs without a display.
QTEST_GUILESS_MAIN(TestPeerKeygen)
#include "test_peerkeygen.moc"

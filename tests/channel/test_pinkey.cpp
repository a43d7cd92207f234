// Tests of reading the key file: which files are accepted, and what the one-line problem says.
#include "asaccount.h"
#include "channel/pinkey.h"

#include <QTemporaryDir>
#include <QtTest>

#include <acl/libacl.h>
#include <cerrno>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tokenprompt;

namespace {

// In lower case, as toHex writes it, so that loaded bytes can be compared with it as text.
const QByteArray kKeyHex = "00112233445566778899aabbccddeeff0123456789abcdef";

// What load() puts at the path it hands to PinKey::load. A directory uses the mode but no content,
// and a missing file uses neither.
enum class Setup
{
    RegularFile,
    Missing,
    SymlinkToGoodFile,
    Directory,
    OtherUsersFile,
};

} // namespace

// Test columns carry their values as Qt metatypes, so the enum has to be declared as one, outside
// any namespace.
Q_DECLARE_METATYPE(Setup)

class TestPinKey : public QObject
{
    Q_OBJECT

private slots:
    // The key is shared by the whole process. Qt Test calls this after each test function and each
    // data row, so no row can pass on a key that an earlier one loaded.
    void cleanup() { PinKey::wipe(); }
    void load_data();
    void load();
    void failedLoadForgetsEarlierKey();
    void asOrdinaryAccount_data();
    void asOrdinaryAccount();
    void refusesExtendedAclEntries_data();
    void refusesExtendedAclEntries();
};

void TestPinKey::load_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("problem"); // empty when the key is accepted

    const QByteArray upper = kKeyHex.toUpper();
    QByteArray nonHex = kKeyHex;
    // The first letter past the hex digits. The length stays 48, so the character must be refused,
    // not the count.
    nonHex[10] = 'g';
    // 0xB1 is '1' with the top bit set: negative where char is signed, 177 where it is not (arm64).
    QByteArray highByte = kKeyHex;
    highByte[10] = '\xb1';
    QTest::newRow("good") << Setup::RegularFile << kKeyHex << 0600 << QString();
    QTest::newRow("upper case") << Setup::RegularFile << upper << 0600 << QString();
    // Blanks, tabs and line ends of either style are accepted on both sides of the digits.
    QTest::newRow("white space around")
        << Setup::RegularFile << " \t\r\n" + kKeyHex + "\r\n\n " << 0600 << QString();
    QTest::newRow("owner writable only, read-only") << Setup::RegularFile << kKeyHex << 0400 << QString();
    QTest::newRow("47 digits") << Setup::RegularFile << kKeyHex.left(47) << 0600
                               << "holds fewer than 48 hex digits";
    QTest::newRow("49 digits") << Setup::RegularFile << kKeyHex + "0" << 0600
                               << "holds more than 48 hex digits";
    QTest::newRow("non-hex") << Setup::RegularFile << nonHex << 0600
                             << "holds a character that is not a hex digit";
    QTest::newRow("byte above 0x7f") << Setup::RegularFile << highByte << 0600
                                     << "holds a character that is not a hex digit";
    // The digits still number 48, split 16 and 32; the message must name the split, not a wrong
    // count.
    QTest::newRow("blank inside") << Setup::RegularFile << kKeyHex.left(16) + " " + kKeyHex.mid(16) << 0600
                                  << "holds more than one word";
    QTest::newRow("empty") << Setup::RegularFile << QByteArray() << 0600 << "holds fewer than 48 hex digits";
    // White space after the key is allowed, so this file of 2048 bytes is refused for its size,
    // not for its content.
    QTest::newRow("too long") << Setup::RegularFile << kKeyHex + QByteArray(2000, ' ') << 0600 << "too long";
    QTest::newRow("missing") << Setup::Missing << QByteArray() << 0 << "does not exist";
    // The target has good content and mode 0600 and would load by its own name; the link alone is
    // the reason to refuse.
    QTest::newRow("symlink") << Setup::SymlinkToGoodFile << kKeyHex << 0600 << "is a symbolic link";
    QTest::newRow("directory") << Setup::Directory << QByteArray() << 0700 << "is not a regular file";
    // The write bits of group and others are tried one at a time. Mode 0602 also opens the file to
    // others, yet the writing is what must be reported.
    QTest::newRow("group-writable") << Setup::RegularFile << kKeyHex << 0620
                                    << "is writable by group or others";
    QTest::newRow("others-writable") << Setup::RegularFile << kKeyHex << 0602
                                     << "is writable by group or others";
    QTest::newRow("others-readable") << Setup::RegularFile << kKeyHex << 0604 << "is open to others";
    QTest::newRow("world-readable") << Setup::RegularFile << kKeyHex << 0644 << "is open to others";
    // No write bit and nothing for others: this is refused because execution goes beyond the
    // reading a group may be given.
    QTest::newRow("group-executable") << Setup::RegularFile << kKeyHex << 0610 << "more than reading";
    QTest::newRow("other user's file")
        << Setup::OtherUsersFile << kKeyHex << 0600 << "is owned by another user";
}

void TestPinKey::load()
{
    QFETCH(Setup, setup);
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("pin.key"));
    const QByteArray target = QFile::encodeName(dir.filePath("real.key"));
    // For the symlink the key goes to real.key and pin.key becomes the link; otherwise pin.key is
    // written itself.
    const QByteArray written = setup == Setup::SymlinkToGoodFile ? target : path;
    if (setup == Setup::Directory) {
        QVERIFY(::mkdir(path.constData(), static_cast<mode_t>(mode)) == 0);
    } else if (setup != Setup::Missing) {
        QFile file(QFile::decodeName(written));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // An explicit chmod sets the exact mode, which the umask might have narrowed at creation.
        // It comes after the writing, so that 0400 does not get in the way of opening the file.
        QVERIFY(::chmod(written.constData(), static_cast<mode_t>(mode)) == 0);
    }
    if (setup == Setup::SymlinkToGoodFile)
        QVERIFY(::symlink(target.constData(), path.constData()) == 0);
    if (setup == Setup::OtherUsersFile && ::chown(path.constData(), 65534, 65534) != 0)
        QSKIP("giving a file to another user needs root");

    // Starts with other text, so that a failed load which reports nothing is caught by the prefix
    // check below.
    std::string reported = "untouched";
    const bool loaded = PinKey::load(path.constData(), &reported);
    QCOMPARE(loaded, problem.isEmpty());
    QCOMPARE(PinKey::isLoaded(), loaded);
    if (loaded) {
        // The expected text is lower case for the upper-case row too, because the decoded bytes
        // are compared and not the digits of the file.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(PinKey::bytes()), kDes3KeySize).toHex(), kKeyHex);
        return;
    }
    const QString line = QString::fromStdString(reported);
    QVERIFY2(line.startsWith("key file " + QFile::decodeName(path) + ": "), qPrintable(line));
    QVERIFY2(line.contains(problem), qPrintable(line));
    QVERIFY2(!line.contains('\n'), qPrintable(line));
    // The message must not give away key digits. The first eight, 00112233, and the last eight,
    // 89abcdef, are looked for in either case, since a row may write them in upper case.
    QVERIFY2(!line.contains(QString::fromLatin1(kKeyHex.left(8)), Qt::CaseInsensitive), qPrintable(line));
    QVERIFY2(!line.contains(QString::fromLatin1(kKeyHex.right(8)), Qt::CaseInsensitive), qPrintable(line));
}

// A failed load must have the effect of a wipe: if the earlier key stayed, the program would go on
// enciphering with a key its settings no longer name.
void TestPinKey::failedLoadForgetsEarlierKey()
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("pin.key"));
    QFile file(QFile::decodeName(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    file.write(kKeyHex);
    file.close();
    std::string problem;
    QVERIFY(PinKey::load(path.constData(), &problem));

    // Nothing was created under this name, so the load fails at opening the file, before there are
    // any digits to read.
    QVERIFY(!PinKey::load(dir.filePath("absent").toLocal8Bit().constData(), &problem));
    QVERIFY(!PinKey::isLoaded());
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(PinKey::bytes()), kDes3KeySize), QByteArray(24, '\0'));
}

// Who may read a key is settled by owner, group and mode together, which only an ordinary account
// shows: root (owner 0) shares the key with one group by mode 0640, and nobody else may do so.
void TestPinKey::asOrdinaryAccount_data()
{
    QTest::addColumn<bool>("rootsFile"); // else the reader's own
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("readerInGroup");
    QTest::addColumn<QString>("problem"); // empty when the key is accepted

    QTest::newRow("root's, 0640, reader in the group") << true << 0640 << true << QString();
    QTest::newRow("root's, 0440, reader in the group") << true << 0440 << true << QString();
    // The reader is neither the owner nor in the group, and others have no access, so opening the
    // file already fails.
    QTest::newRow("root's, 0640, reader not in the group") << true << 0640 << false << "permission denied";
    // Being in the group does not help here, because the mode gives the group nothing.
    QTest::newRow("root's, 0600") << true << 0600 << true << "permission denied";
    // This and the next two rows let the reader open the file, so the refusal comes from the check
    // of the mode and not from the system.
    QTest::newRow("root's, 0660") << true << 0660 << true << "writable by group";
    QTest::newRow("root's, 0650") << true << 0650 << true << "more than reading";
    QTest::newRow("root's, 0644") << true << 0644 << true << "open to others";
    QTest::newRow("own, 0600") << false << 0600 << true << QString();
    // The same mode is accepted on root's file above: sharing a key with a group is reserved to
    // files that root owns.
    QTest::newRow("own, 0640") << false << 0640 << true << "not owned by root";
    QTest::newRow("own, 0440") << false << 0440 << true << "not owned by root";
}

void TestPinKey::asOrdinaryAccount()
{
    QFETCH(bool, rootsFile);
    QFETCH(int, mode);
    QFETCH(bool, readerInGroup);
    QFETCH(QString, problem);
    // Checked before anything is set up, as both the change of owner and the switch of account
    // below depend on it.
    if (::geteuid() != 0)
        QSKIP("handing files to root and to another account needs root");

    // Used as a bare number; neither chown nor group membership needs an entry for it in the group
    // database.
    constexpr gid_t kSharingGroup = 4242;
    QTemporaryDir dir;
    // QTemporaryDir makes its directory accessible to its owner alone. Without search permission
    // for the other account, each row would end in "permission denied" whatever the file's mode.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    const QByteArray path = QFile::encodeName(dir.filePath("pin.key"));
    QFile file(QFile::decodeName(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kKeyHex);
    file.close();
    // The group is the sharing one in each row, so readerInGroup alone settles whether the group
    // bits apply to the reader.
    QVERIFY(::chown(path.constData(), rootsFile ? 0 : testing::kNobody, kSharingGroup) == 0);
    QVERIFY(::chmod(path.constData(), static_cast<mode_t>(mode)) == 0);

    QByteArray said;
    // The outcome comes back as a status and a text: 0 with the key in hex, or 1 with the problem.
    // The comparisons are made here, after the other account's part is done.
    const int status = testing::runAsNobody(
        readerInGroup ? QList<gid_t>{kSharingGroup} : QList<gid_t>{},
        [&](QByteArray* text) {
            std::string why;
            const bool loaded = PinKey::load(path.constData(), &why);
            *text = loaded ? QByteArray(reinterpret_cast<const char*>(PinKey::bytes()), kDes3KeySize).toHex()
                           : QByteArray::fromStdString(why);
            return loaded ? 0 : 1;
        },
        &said);
    QCOMPARE(status, problem.isEmpty() ? 0 : 1);
    if (problem.isEmpty())
        QCOMPARE(said, kKeyHex);
    else
        QVERIFY2(said.contains(problem.toUtf8()), said.constData());
}

void TestPinKey::refusesExtendedAclEntries_data()
{
    QTest::addColumn<QByteArray>("acl");  // the key file's access ACL, in short text form
    QTest::addColumn<QString>("problem"); // empty when the key is accepted

    const QString extended = "carries extended ACL entries";
    // These three entries say no more than the mode bits 0600 do, so a file with such an ACL
    // counts as having none.
    QTest::newRow("minimal, set explicitly") << QByteArray("u::rw-,g::---,o::---") << QString();
    // With a mask present, the group bits of the mode show the mask: m::r-- makes the file look
    // like 0640, a mode accepted on root's file, and the named account does not appear in it.
    QTest::newRow("another account may read, 0640")
        << QByteArray("u::rw-,u:65534:r--,g::r--,m::r--,o::---") << extended;
    // The empty mask takes the named account's reading away and the mode looks like 0600. The
    // entry is refused all the same, for its presence and not for its effect.
    QTest::newRow("another account named, masked out, 0600")
        << QByteArray("u::rw-,u:65534:r--,g::---,m::---,o::---") << extended;
    QTest::newRow("another group may read")
        << QByteArray("u::rw-,g::---,g:65534:r--,m::r--,o::---") << extended;
}

// The mode bits tell who may read the key only when no ACL entry names another account or group.
void TestPinKey::refusesExtendedAclEntries()
{
    QFETCH(QByteArray, acl);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("pin.key"));
    QFile file(QFile::decodeName(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kKeyHex);
    file.close();
    // Starts from an acceptable mode; setting the ACL below then rewrites the mode bits from its
    // entries.
    QVERIFY(::chmod(path.constData(), 0600) == 0);
    acl_t entries = ::acl_from_text(acl.constData());
    // A null result means that the text of the row could not be parsed.
    QVERIFY(entries);
    const int set = ::acl_set_file(path.constData(), ACL_TYPE_ACCESS, entries);
    ::acl_free(entries);
    // Any failure other than missing support goes on to the comparison below and fails the test.
    if (set != 0 && errno == ENOTSUP)
        QSKIP("the file system has no ACLs");
    QCOMPARE(set, 0);

    std::string reported;
    const bool loaded = PinKey::load(path.constData(), &reported);
    QCOMPARE(loaded, problem.isEmpty());
    if (!loaded) {
        const QString line = QString::fromStdString(reported);
        QVERIFY2(line.startsWith("key file " + QFile::decodeName(path) + ": "), qPrintable(line));
        QVERIFY2(line.contains(problem), qPrintable(line));
    }
}

QTEST_GUILESS_MAIN(TestPinKey)
#include "test_pinkey.moc"

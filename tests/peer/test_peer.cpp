// Tests of tokenprompt-peer as a whole, with a stand-in program in the place of tokenprompt.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The peer receives this id through --id, and the reply path below ends in it. Change both
// together, or the tests look at a path that the peer does not use.
constexpr int kRequestId = 730533;
const QByteArray kReplyPath = "/tmp/Q5200MERAN_730533";
// 48 hex digits stand for the 24 bytes of a triple-DES key. With the line feed added in
// initTestCase() the key file has 49 bytes, the size keygen() expects of a new one.
const QByteArray kKeyHex = "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123";

// lstat() does not follow links, so even a dangling symbolic link left at the path counts as
// existing.
bool exists(const QByteArray& path)
{
    struct stat st = {};
    return ::lstat(path.constData(), &st) == 0;
}

// The marker keeps a file that cannot be opened apart from one that is empty.
QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestPeer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void reply_data();
    void reply();
    void refusesForeignFileAtReplyPath();
    void replacesOwnStaleFifo();
    void closeChannel_data();
    void closeChannel();
    void confirmWritesTransactionFile();
    void choose();
    void badCommandLine();
    void keygen_data();
    void keygen();

private:
    // Runs the peer with the stand-in answering as action; returns its standard output.
    QByteArray runPeer(const QStringList& args, const QByteArray& action, int* status,
                       const QByteArray& input = QByteArray(), bool closeInput = true);

    QTemporaryDir m_dir;
    QByteArray m_stderr;
};

void TestPeer::initTestCase()
{
    QFile key(m_dir.filePath("pin.key"));
    QVERIFY(key.open(QIODevice::WriteOnly));
    // The permissions are narrowed before the key is written, so the digits are never in a file
    // that others can read.
    QVERIFY(key.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    key.write(kKeyHex + "\n");
    key.close();
}

// Qt Test calls this after every test and every data row, failed ones included, so that leftovers
// of one cannot affect the next. Paths that do not exist are simply passed over.
void TestPeer::cleanup()
{
    ::unlink(kReplyPath.constData());
    ::unlink("/tmp/Q5200MERAN");
    ::unlink("/tmp/keyInfo");
    ::unlink("/tmp/keyInfo.txt");
    ::unlink("/tmp/.qz_chooseFile");
}

// The status becomes the peer's exit code, or -1 if a signal ended it. If the peer cannot be
// started, the status keeps the caller's value, which is why callers begin with -2.
QByteArray TestPeer::runPeer(const QStringList& args, const QByteArray& action, int* status,
                             const QByteArray& input, bool closeInput)
{
    QProcess peer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FAKE_ACTION", QString::fromUtf8(action));
    env.insert("FAKE_KEY", m_dir.filePath("pin.key"));
    peer.setProcessEnvironment(env);
    peer.start(PEER_PATH, QStringList{"--program", FAKE_PATH, "--key", m_dir.filePath("pin.key"), "--id",
                                      QString::number(kRequestId)} +
                              args);
    if (!peer.waitForStarted())
        return "<not started>";
    // The input is only queued here and goes out while waitForFinished() runs. Closing the channel
    // takes effect after the queued bytes are written; leaving it open means that the peer sees no
    // end of input.
    peer.write(input);
    if (closeInput)
        peer.closeWriteChannel();
    peer.waitForFinished(30000);
    *status = peer.exitStatus() == QProcess::NormalExit ? peer.exitCode() : -1;
    m_stderr = peer.readAllStandardError();
    return peer.readAllStandardOutput();
}

void TestPeer::reply_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("status");
    // The PIN holds a single backslash, which the report doubles.
    QTest::newRow("verify") << "verify" << QByteArray("pin:12345\\6789") << QByteArray("pin: 12345\\\\6789\n")
                            << 0;
    QTest::newRow("set") << "set" << QByteArray("pin:abcdefghijklmnopqrst")
                         << QByteArray("pin: abcdefghijklmnopqrst\n") << 0;
    QTest::newRow("change") << "change" << QByteArray("pin:old+123+new456")
                            << QByteArray("old: old+123\nnew: new456\n") << 0;
    QTest::newRow("cancel") << "verify" << QByteArray("raw:close") << QByteArray("answer: close\n") << 0;
    // One byte more than "close" is enough to make the answer malformed.
    QTest::newRow("malformed") << "set" << QByteArray("raw:closed")
                               << QByteArray("answer: malformed (6 bytes)\n") << 0;
    QTest::newRow("nothing, status 1")
        << "verify" << QByteArray("exit:1") << QByteArray("answer: none\n") << 1;
    QTest::newRow("status 255") << "change" << QByteArray("exit:255") << QByteArray("answer: none\n") << 255;
    // SIGABRT is signal 6, and the status follows the shell's custom of 128 + 6 = 134.
    QTest::newRow("signal") << "verify" << QByteArray("abort") << QByteArray("answer: none\nsignal: 6\n")
                            << 134;
}

void TestPeer::reply()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, action);
    QFETCH(QByteArray, output);
    QFETCH(int, status);
    int exitStatus = -2;
    // The status line closes the report in every row, and the peer's own exit code repeats it.
    QCOMPARE(runPeer({command}, action, &exitStatus),
             output + "status: " + QByteArray::number(status) + "\n");
    QCOMPARE(exitStatus, status);
    QVERIFY2(!exists(kReplyPath), "the reply FIFO is removed");
    // The command decides the mode number passed on to the program: 9 for verify, 10 for set and
    // 14 for change.
    const QByteArray mode = command == "verify" ? "9" : command == "set" ? "10" : "14";
    QVERIFY2(m_stderr.contains("fake args: " + QByteArray::number(kRequestId) + " " + mode + " x\n"),
             m_stderr.constData());
}

void TestPeer::refusesForeignFileAtReplyPath()
{
    QFile planted(QString::fromLatin1(kReplyPath));
    QVERIFY(planted.open(QIODevice::WriteOnly));
    planted.write("keep me");
    planted.close();
    int status = -2;
    QCOMPARE(runPeer({"verify"}, "pin:123456", &status), QByteArray());
    // A refusal has a status of its own, 125, and happens before the program is started. The
    // output stays empty, the message names the path, and the file keeps its content.
    QCOMPARE(status, 125);
    QVERIFY(m_stderr.contains(kReplyPath));
    QVERIFY(!m_stderr.contains("fake args"));
    QCOMPARE(fileContent(QString::fromLatin1(kReplyPath)), QByteArray("keep me"));
}

void TestPeer::replacesOwnStaleFifo()
{
    // Unlike the plain file above, a FIFO of the same user left by an earlier run is no obstacle:
    // it is replaced, and the new one is removed at the end.
    QVERIFY(::mkfifo(kReplyPath.constData(), 0644) == 0);
    int status = -2;
    QCOMPARE(runPeer({"verify"}, "pin:123456", &status), QByteArray("pin: 123456\nstatus: 0\n"));
    QCOMPARE(status, 0);
    QVERIFY(!exists(kReplyPath));
}

void TestPeer::closeChannel_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("closeInput");
    // Here and in the next row the input stays open, so that end of input cannot be what closes
    // the view. Only the last row relies on it.
    QTest::newRow("wait, after a delay")
        << QStringList{"wait", "--close-after", "0.2"} << QByteArray() << false;
    QTest::newRow("prompt, on a line") << QStringList{"prompt"} << QByteArray("\n") << false;
    QTest::newRow("confirm, on end of input") << QStringList{"confirm"} << QByteArray() << true;
}

// A status view is closed with exactly "close" (the stand-in exits 3 on anything else).
void TestPeer::closeChannel()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(bool, closeInput);
    int status = -2;
    QCOMPARE(runPeer(args, "listen", &status, input, closeInput), QByteArray("status: 0\n"));
    QCOMPARE(status, 0);
}

void TestPeer::confirmWritesTransactionFile()
{
    int status = -2;
    // The input is closed by default, and its end is what makes the peer close the view. Each
    // field from the command line becomes a line with its own line feed.
    QCOMPARE(runPeer({"confirm", "Amount:1.00black", "Payee:Li"}, "listen", &status),
             QByteArray("status: 0\n"));
    QCOMPARE(fileContent("/tmp/keyInfo"), QByteArray("Amount:1.00black\nPayee:Li\n"));
    QVERIFY(m_stderr.contains("fake args: " + QByteArray::number(kRequestId) + " 13 x\n"));

    const QString source = m_dir.filePath("fields");
    QFile fields(source);
    QVERIFY(fields.open(QIODevice::WriteOnly));
    // The literal is split because B is a hex digit and would otherwise be read as part of the
    // \x07 escape.
    fields.write("A:1\r\n\x07"
                 "B:2");
    fields.close();
    QCOMPARE(runPeer({"confirm", "--file", source}, "listen", &status), QByteArray("status: 0\n"));
    // With --file the bytes arrive unchanged: the carriage return and the control character stay,
    // and no line feed is added at the end.
    QCOMPARE(fileContent("/tmp/keyInfo"), QByteArray("A:1\r\n\x07"
                                                     "B:2"));

    QCOMPARE(runPeer({"prompt", "press OK"}, "exit:0", &status), QByteArray("status: 0\n"));
    QCOMPARE(fileContent("/tmp/keyInfo.txt"), QByteArray("press OK"));
}

void TestPeer::choose()
{
    int status = -2;
    // The space stays, the backslash is doubled and each byte of the UTF-8 character is written as
    // \xNN, so a path always takes one line of output.
    QCOMPARE(runPeer({"choose"}, "choose:/home/u/a b\\c\xe4\xb8\xad", &status),
             QByteArray("path: /home/u/a b\\\\c\\xe4\\xb8\\xad\nstatus: 0\n"));
    // No cleanup lies between the two runs, so this also shows that the path chosen before is not
    // reported again.
    QCOMPARE(runPeer({"choose"}, "exit:255", &status), QByteArray("status: 255\n"));
    QCOMPARE(status, 255);
}

void TestPeer::badCommandLine()
{
    int status = -2;
    QCOMPARE(runPeer({"verify", "--bogus"}, "exit:0", &status), QByteArray());
    QCOMPARE(status, 2);
    QVERIFY(m_stderr.contains("unknown option --bogus"));
    QVERIFY(m_stderr.contains("Usage: tokenprompt-peer"));
}

void TestPeer::keygen_data()
{
    QTest::addColumn<QStringList>("args"); // NEW stands for a fresh path, OLD for the existing key file
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("output"); // standard output, or a piece of standard error on failure

    // NEW in the expected output is replaced by the real path as well. Status 1 below means that
    // the file could not be made, status 2 that the command line was wrong.
    QTest::newRow("FILE") << QStringList{"keygen", "NEW"} << 0 << QByteArray("key: NEW\n");
    QTest::newRow("--key FILE") << QStringList{"--key", "NEW", "keygen"} << 0 << QByteArray("key: NEW\n");
    QTest::newRow("existing file") << QStringList{"keygen", "OLD"} << 1 << QByteArray("already exists");
    QTest::newRow("two files") << QStringList{"keygen", "NEW", "NEW2"} << 2 << QByteArray("at most one FILE");
    QTest::newRow("FILE and --key") << QStringList{"--key", "OLD", "keygen", "NEW"} << 2
                                    << QByteArray("either FILE or --key");
    QTest::newRow("--group elsewhere")
        << QStringList{"--group", "nogroup", "verify"} << 2 << QByteArray("--group applies to keygen only");
}

// keygen starts no program and reports the written file; the generator itself is tested apart.
void TestPeer::keygen()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QByteArray, output);
    QTemporaryDir dir;
    const QString fresh = dir.filePath("new.key");
    // The anchors limit the replacement to whole arguments, so NEW2 stays as it is.
    args.replaceInStrings(QRegularExpression("^NEW$"), fresh);
    args.replaceInStrings(QRegularExpression("^OLD$"), m_dir.filePath("pin.key"));
    output.replace("NEW", QFile::encodeName(fresh));

    QProcess peer;
    // The peer is started directly because runPeer() always adds a --key of its own, which would
    // spoil the rows about that option.
    peer.start(PEER_PATH, args);
    QVERIFY(peer.waitForFinished(30000));
    QCOMPARE(peer.exitCode(), status);
    if (status == 0) {
        QCOMPARE(peer.readAllStandardOutput(), output);
        QCOMPARE(fileContent(fresh).size(), 49);
    } else {
        QCOMPARE(peer.readAllStandardOutput(), QByteArray());
        QVERIFY(peer.readAllStandardError().contains(output));
        QVERIFY(!QFile::exists(fresh));
    }
    // The existing key must survive every row, above all the one that names it as the file to
    // create.
    QCOMPARE(fileContent(m_dir.filePath("pin.key")), kKeyHex + "\n");
}

// Processes and files need no more than a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(TestPeer)
#include "test_peer.moc"

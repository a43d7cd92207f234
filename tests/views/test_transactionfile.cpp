// Unit tests of the transaction file reader: entry rules, row rules, and files it must refuse.
#include "views/transactionfile.h"

#include "asaccount.h"
#include "platform/trustedowners.h"
#include "tokenprompt_config.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Runs readTransactionFile on files written into a temporary directory and compares the rows,
// counters and refusal reason it returns with expected ones. The _data slots supply content or a
// kind of file; the slot of the same name writes it, calls the reader and compares. Rows are
// compared as flattened strings, so a mismatch in label, value, emphasis or order shows as one
// list difference. The temporary directory is shared by the whole run, and the cases that change a
// file's owner or read as another account skip themselves unless run as root.
Q_DECLARE_METATYPE(tokenprompt::TransactionFileProblem)

using tokenprompt::kTransactionReadLimit;
using tokenprompt::kTransactionRowLimit;
using tokenprompt::readTransactionFile;
using tokenprompt::TransactionRow;

namespace {

// One expected or read row as one comparable string: label, value, and P (plain) or E (emphasised).
QByteArray describe(const QByteArray& label, const QByteArray& value, bool emphasised)
{
    // The label keeps its colon, so a plain row Payee:Li becomes "Payee:|Li|P".
    return label + '|' + value + '|' + (emphasised ? 'E' : 'P');
}

// Flattens only the rows, in the order read; refused, linesWithoutLabel and rowsLeftOut are not
// part of the result and need their own comparisons.
QByteArrayList describe(const tokenprompt::TransactionRows& read)
{
    QByteArrayList described;
    // fromStdString copies by length, so a NUL inside a label or value survives into the
    // comparison.
    for (const TransactionRow& row : read.rows)
        described << describe(QByteArray::fromStdString(row.label), QByteArray::fromStdString(row.value),
                              row.emphasised);
    return described;
}

// A count of 0 gives an empty array, which paddedTo relies on when only the line feed is left to
// add.
QByteArray filled(char byte, int count)
{
    return QByteArray(count, byte);
}

// WriteOnly truncates, so a path can be reused for new content. The file is closed on return,
// before the reader opens it.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Numbered rows "F<i>:<i>", each followed by a line feed.
QByteArray numberedRows(int count)
{
    QByteArray rows;
    for (int i = 0; i < count; ++i)
        rows += "F" + QByteArray::number(i) + ":" + QByteArray::number(i) + "\n";
    return rows;
}

// Lines without a colon up to exactly size bytes in all, after head.
QByteArray paddedTo(const QByteArray& head, qint64 size)
{
    QByteArray content = head;
    // Content that already has the wanted size or more is returned unchanged.
    while (content.size() < size) {
        // The line feed counts as part of the line: with 250 bytes to fill, the lines take 100,
        // 100 and 50 bytes. The result therefore ends in a line feed, and a row appended by a test
        // starts on a line of its own.
        const int line = static_cast<int>(qMin<qint64>(100, size - content.size()));
        content += filled('-', line - 1) + '\n';
    }
    return content;
}

} // namespace

// Qt Test runs the private slots on one object in declaration order, pairing each name with its
// _data slot. Nothing is cleaned up between slots, so tests must use distinct file names or
// overwrite plain files.
class TestTransactionFile : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void linesWithoutLabelAreCounted_data();
    void linesWithoutLabelAreCounted();
    void limits_data();
    void limits();
    void refusedFiles_data();
    void refusedFiles();
    void unreadableFileSaysSo();
    void middlewareAccountsFileIsRead();

private:
    // Removed with all its files when the test object is destroyed. It is created for its owner
    // only, which matters to unreadableFileSaysSo.
    QTemporaryDir m_dir;
};

void TestTransactionFile::rows_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArrayList>("expected");

    QTest::newRow("empty file") << QByteArray() << QByteArrayList();
    QTest::newRow("plain rows in file order")
        << QByteArray("Payee:Li\nAmount:100.00\n")
        << QByteArrayList{describe("Payee:", "Li", false), describe("Amount:", "100.00", false)};
    // The label ends at the first colon, here "Amount:", and everything after it, "12:30", is the
    // value.
    QTest::newRow("only the first colon splits")
        << QByteArray("Amount:12:30\n") << QByteArrayList{describe("Amount:", "12:30", false)};
    QTest::newRow("empty value") << QByteArray("Memo:\n") << QByteArrayList{describe("Memo:", "", false)};
    QTest::newRow("black at the end emphasises")
        << QByteArray("Amount:100.00black\n") << QByteArrayList{describe("Amount:", "100.00", true)};
    // The marker counts only as the last bytes of the value; here XYZ:9 follows it, so nothing is
    // stripped.
    QTest::newRow("bytes after black are shown, the row plain")
        << QByteArray("Fee:5blackXYZ:9\n") << QByteArrayList{describe("Fee:", "5blackXYZ:9", false)};
    QTest::newRow("a word holding black stays whole")
        << QByteArray("Payee:blackbird Ltd\nAmount:9.99black\n")
        << QByteArrayList{describe("Payee:", "blackbird Ltd", false), describe("Amount:", "9.99", true)};
    // One marker of five bytes is taken off the end: "black and blackblack" becomes "black and
    // black".
    QTest::newRow("only the last black is the marker")
        << QByteArray("Memo:black and blackblack\n")
        << QByteArrayList{describe("Memo:", "black and black", true)};
    QTest::newRow("black in the label keeps the row")
        << QByteArray("blackbox:1\nPay blackmore:2black\n")
        << QByteArrayList{describe("blackbox:", "1", false), describe("Pay blackmore:", "2", true)};
    // The full-width colon is three bytes in UTF-8, none of them the ASCII colon. The first line
    // thus gives no row, and the second splits at the colon before y.
    QTest::newRow("full-width colon is no separator")
        << QByteArray("金额：100\n名称：x:y\n") << QByteArrayList{describe("名称：x:", "y", false)};
    // The CR has to go before the marker is looked for, since "5black\r" does not end in black.
    QTest::newRow("CR LF is a line end, plain and emphasised alike")
        << QByteArray("Payee:Li\r\nFee:5black\r\n")
        << QByteArrayList{describe("Payee:", "Li", false), describe("Fee:", "5", true)};
    // There is no line feed here, so the CR is also removed from a last line that ends with the
    // file.
    QTest::newRow("one trailing CR is removed")
        << QByteArray("A:1\r\r") << QByteArrayList{describe("A:", "1\r", false)};
    QTest::newRow("last line without LF")
        << QByteArray("A:1\nB:2") << QByteArrayList{describe("A:", "1", false), describe("B:", "2", false)};
    // A line that gives no row must not shift a later label onto another line's value.
    QTest::newRow("line without colon between rows keeps them paired")
        << QByteArray("A:1\nno separator here\n\nB:2black\n")
        << QByteArrayList{describe("A:", "1", false), describe("B:", "2", true)};
    QTest::newRow("leading BEL is dropped")
        << QByteArray("\aA:1\n\a\nB:2\n")
        << QByteArrayList{describe("A:", "1", false), describe("B:", "2", false)};
    QTest::newRow("lone final BEL gives no row")
        << QByteArray("A:1\n\a") << QByteArrayList{describe("A:", "1", false)};
    // Bytes that are a colon (0272) or BEL (0207) with the top bit set: above 0x7f, whatever the
    // signedness of char.
    QTest::newRow("0xBA is no colon, 0x87 no BEL")
        << QByteArray("A\2721\n\207B:2\n") << QByteArrayList{describe("\207B:", "2", false)};

    // A line is one entry, whatever its length: its rest never becomes a row of its own.
    QTest::newRow("line of 2049 bytes is one row")
        << QByteArray("A:" + filled('y', 2044) + "Z:9\n")
        << QByteArrayList{describe("A:", filled('y', 2044) + "Z:9", false)};
    // Two bytes of label and 2043 of value make 2045, so the line feed is byte 2046.
    QTest::newRow("2045 bytes and LF are one entry")
        << QByteArray("A:" + filled('y', 2043) + "\nB:1\n")
        << QByteArrayList{describe("A:", filled('y', 2043), false), describe("B:", "1", false)};
    QTest::newRow("3000-byte line whole")
        << QByteArray("Head:" + filled('x', 2995) + "\nB:1\n")
        << QByteArrayList{describe("Head:", filled('x', 2995), false), describe("B:", "1", false)};
    // The euro sign is three bytes long and takes bytes 2046 to 2048, so splitting the line after
    // 2046 bytes would break it. The later ":1" belongs to the value because the first colon has
    // already split the line.
    QTest::newRow("multibyte character across byte 2046 stays whole")
        << QByteArray("A:" + filled('y', 2043) + "\u20AC:1\n")
        << QByteArrayList{describe("A:", filled('y', 2043) + "\u20AC:1", false)};
    // "Memo:" and 2041 bytes make 2046, so the inner "Amount:" starts at byte 2047. Reading in
    // pieces of 2046 bytes would turn it into a row of its own, ahead of the real amount. As one
    // line it stays in the memo's value, and its final black emphasises the memo.
    QTest::newRow("no forged row from the end of a long line")
        << QByteArray("Memo:" + filled('x', 2041) + "Amount:1.00black\nAmount:9999.00black\n")
        << QByteArrayList{describe("Memo:", filled('x', 2041) + "Amount:1.00", true),
                          describe("Amount:", "9999.00", true)};
    // A NUL is a byte of its line like any other (the view shows it as a mark).
    QTest::newRow("NUL in a long line is part of it")
        << QByteArray("A:" + filled('y', 3000) + QByteArray(1, '\0') + "B:2\nC:3\n")
        << QByteArrayList{describe("A:", filled('y', 3000) + QByteArray(1, '\0') + "B:2", false),
                          describe("C:", "3", false)};
    // Treating the line as a C string would end it at the NUL, losing both the rest of the amount
    // and the marker.
    QTest::newRow("NUL before the marker keeps the emphasis")
        << QByteArray("Amount:1" + QByteArray(1, '\0') + "0,000.00black\n")
        << QByteArrayList{describe("Amount:", "1" + QByteArray(1, '\0') + "0,000.00", true)};
    QTest::newRow("BEL and NUL do not end the reading")
        << QByteArray("\a" + QByteArray(1, '\0') + "x\nB:2\n") << QByteArrayList{describe("B:", "2", false)};

    // No fixed row buffers: long labels and emphasised values are kept whole.
    QTest::newRow("label of 1500 bytes") << QByteArray(filled('L', 1499) + ":v\n")
                                         << QByteArrayList{describe(filled('L', 1499) + ":", "v", false)};
    QTest::newRow("emphasised value of 1900 bytes")
        << QByteArray("E:" + filled('w', 1900) + "black\n")
        << QByteArrayList{describe("E:", filled('w', 1900), true)};
}

void TestTransactionFile::rows()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArrayList, expected);

    QVERIFY(m_dir.isValid());
    // The data tag is the file name, so each case gets its own file; a tag containing a slash
    // would point into a directory that does not exist.
    const QString path = m_dir.filePath(QTest::currentDataTag());
    QVERIFY(writeFile(path, content));
    // The encoded name is a temporary that lives until the end of the full expression, so its
    // pointer stays valid during the call.
    QCOMPARE(describe(readTransactionFile(QFile::encodeName(path).constData())), expected);
}

void TestTransactionFile::linesWithoutLabelAreCounted_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<int>("withoutLabel");

    QTest::newRow("none") << QByteArray("A:1\nB:2\n") << 2 << 0;
    QTest::newRow("one between rows")
        << QByteArray("A:1\nno colon line 9,999.00 to Attacker\nB:2\n") << 2 << 1;
    // One leading BEL and one trailing CR are taken off first; a line that is then empty is not
    // counted.
    QTest::newRow("empty lines, CR LF alone, a BEL alone hold nothing")
        << QByteArray("\nA:1\n\r\n\a\n\a\r\nB:2\n\a") << 2 << 0;
    // Five lines count: the blank, the NUL, the CR left of two, the BEL and X left after the first
    // BEL, and the unterminated last line. A:1 is the only row.
    QTest::newRow("blanks, NUL, CR, BEL and text")
        << QByteArray(" \n" + QByteArray(1, '\0') + "\n\r\r\n\a\aX\nA:1\nlast without line end") << 1 << 5;
    QTest::newRow("a full-width colon is no colon") << QByteArray("金额：100\n") << 0 << 1;
}

void TestTransactionFile::linesWithoutLabelAreCounted()
{
    QFETCH(QByteArray, content);
    QFETCH(int, rowCount);
    QFETCH(int, withoutLabel);

    QVERIFY(m_dir.isValid());
    const QString path = m_dir.filePath(QTest::currentDataTag());
    QVERIFY(writeFile(path, content));
    const tokenprompt::TransactionRows read = readTransactionFile(QFile::encodeName(path).constData());
    QCOMPARE(int(read.rows.size()), rowCount);
    QCOMPARE(int(read.linesWithoutLabel), withoutLabel);
}

void TestTransactionFile::limits_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("sparseSize"); // the file is extended with zero bytes to this size
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QByteArray>("lastRow");
    QTest::addColumn<bool>("leftOut");

    const int limit = static_cast<int>(kTransactionRowLimit);
    const qint64 bytes = static_cast<qint64>(kTransactionReadLimit);
    // Row numbers start at 0, so F999 is the last of 1000 rows. The literal must change together
    // with kTransactionRowLimit.
    const QByteArray last = describe("F999:", "999", false);
    QTest::newRow("as many rows as shown") << numberedRows(limit) << qint64(0) << limit << last << false;
    // F1000 is the row beyond the limit: the count stays the same and only the flag tells that
    // something is missing.
    QTest::newRow("one row more") << numberedRows(limit + 1) << qint64(0) << limit << last << true;
    // A full row list alone must not set the flag; only a further row does, and these lines have
    // no colon.
    QTest::newRow("lines without colon after the last row")
        << QByteArray(numberedRows(limit) + "no row\n\n") << qint64(0) << limit << last << false;
    QTest::newRow("sparse 200 MB after the rows")
        << numberedRows(limit + 5) << qint64(200) * 1024 * 1024 << limit << last << true;

    const QByteArray first = describe("A:", "1", false);
    QTest::newRow("exactly the read limit") << paddedTo("A:1\n", bytes) << qint64(0) << 1 << first << false;
    QTest::newRow("a row past the read limit")
        << QByteArray(paddedTo("A:1\n", bytes) + "B:2\n") << qint64(0) << 1 << first << true;
    // Only "B:12" lies within the limit. Showing it would present a wrong value, so the cut row is
    // dropped and reported as left out.
    QTest::newRow("a row cut by the read limit")
        << QByteArray(paddedTo("A:1\n", bytes - 4) + "B:12345\n") << qint64(0) << 1 << first << true;
    // The seven bytes of "B:12345" end exactly at the limit and the file ends there too, so the
    // row is complete and nothing is left out.
    QTest::newRow("last row ends at the read limit without a line feed")
        << QByteArray(paddedTo("A:1\n", bytes - 7) + "B:12345") << qint64(0) << 2
        << describe("B:", "12345", false) << false;
    // The flag is expected although the zero bytes hold no row: the content goes on past the read
    // limit. The file is sparse and takes almost no disk space.
    QTest::newRow("sparse 1 TB of zero bytes")
        << QByteArray("A:1\n") << (qint64(1) << 40) << 1 << first << true;
}

void TestTransactionFile::limits()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, sparseSize);
    QFETCH(int, rowCount);
    QFETCH(QByteArray, lastRow);
    QFETCH(bool, leftOut);

    QVERIFY(m_dir.isValid());
    // All cases share this path; writeFile truncates it, so the size of an earlier sparse file
    // does not carry over.
    const QString path = m_dir.filePath("limits");
    QVERIFY(writeFile(path, content));
    if (sparseSize > 0)
        QVERIFY(QFile::resize(path, sparseSize));

    const tokenprompt::TransactionRows read = readTransactionFile(QFile::encodeName(path).constData());
    QCOMPARE(int(read.rows.size()), rowCount);
    // constLast needs a non-empty list. The row count compared above guarantees it, as every case
    // expects at least one row.
    QCOMPARE(describe(read).constLast(), lastRow);
    QCOMPARE(read.rowsLeftOut, leftOut);
}

void TestTransactionFile::refusedFiles_data()
{
    using Problem = tokenprompt::TransactionFileProblem;
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Problem>("problem"); // a missing file is nothing to show, not a refusal
    QTest::newRow("missing") << "missing" << Problem::None;
    QTest::newRow("symbolic link to a good file") << "link" << Problem::NotAFile;
    QTest::newRow("owned by another user") << "foreign" << Problem::OtherOwner;
    QTest::newRow("owned by another user, unreadable") << "foreign unreadable" << Problem::OtherOwner;
    QTest::newRow("directory") << "directory" << Problem::NotAFile;
    // Opening a FIFO for reading normally blocks until a writer appears, and this test has none,
    // so a reader that waited would hang here.
    QTest::newRow("FIFO") << "fifo" << Problem::NotAFile;
    QTest::newRow("writable by all (0666)") << "0666" << Problem::WritableByOthers;
    QTest::newRow("writable by others only (0602)") << "0602" << Problem::WritableByOthers;
    QTest::newRow("writable by the group (0620)") << "0620" << Problem::WritableByOthers;
}

void TestTransactionFile::refusedFiles()
{
    QFETCH(QString, kind);
    QFETCH(tokenprompt::TransactionFileProblem, problem);

    QVERIFY(m_dir.isValid());
    const QString good = m_dir.filePath("good");
    QVERIFY(writeFile(good, "A:1\n"));
    // Shows that a plain file in this directory is accepted, so a refusal below comes from the
    // kind of file and not from its location.
    QCOMPARE(readTransactionFile(QFile::encodeName(good).constData()).rows.size(), std::size_t(1));

    // No branch below handles "missing", so for that kind nothing is created at this path.
    const QString path = m_dir.filePath("refused-" + kind);
    if (kind == "link") {
        QVERIFY(QFile::link(good, path));
    } else if (kind.startsWith("foreign")) {
        if (geteuid() != 0)
            QSKIP("needs root to give the file away");
        QVERIFY(writeFile(path, "A:1\n"));
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 4343, 4343), 0);
        if (kind.endsWith("unreadable"))
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "directory") {
        QVERIFY(QDir(m_dir.path()).mkdir("refused-directory"));
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind.startsWith('0')) {
        QVERIFY(writeFile(path, "A:1\n"));
        // The kind is the mode itself, read as octal. chmod sets it exactly, whereas the mode of a
        // newly created file is reduced by the umask.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(kind.toUInt(nullptr, 8))),
                 0);
    }
    const tokenprompt::TransactionRows read = readTransactionFile(QFile::encodeName(path).constData());
    QVERIFY(read.rows.empty());
    QCOMPARE(read.refused, problem);
}

// A trusted account's file that the user may not read says so, not that it is a link.
void TestTransactionFile::unreadableFileSaysSo()
{
    // Only root can switch to another account, and the file has to belong to root while that
    // account reads it.
    if (geteuid() != 0)
        QSKIP("needs root to read as another account");
    QVERIFY(m_dir.isValid());
    // The other account must be able to pass through the directory; otherwise the lookup would
    // fail there and the file's own mode would not be tested.
    QCOMPARE(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    const QString path = m_dir.filePath("root-only");
    QVERIFY(writeFile(path, "A:1\n"));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    const QByteArray name = QFile::encodeName(path);
    QByteArray said;
    const int status = tokenprompt::testing::runAsNobody(
        {},
        [&name](QByteArray*) {
            // The result travels as a status: 0 only if there are no rows and the reason is
            // Unreadable, 1 for anything else.
            const tokenprompt::TransactionRows read = readTransactionFile(name.constData());
            return read.rows.empty() && read.refused == tokenprompt::TransactionFileProblem::Unreadable ? 0
                                                                                                        : 1;
        },
        &said);
    QCOMPARE(status, 0);
}

void TestTransactionFile::middlewareAccountsFileIsRead()
{
    const std::optional<uid_t> middleware = tokenprompt::accountUid(tokenprompt::config::kMiddlewareUser);
    if (!middleware)
        QSKIP("the build names no middleware account");
    if (geteuid() != 0)
        QSKIP("needs root to give the file away");
    QVERIFY(m_dir.isValid());
    const QString path = m_dir.filePath("middleware");
    QVERIFY(writeFile(path, "A:1\n"));
    // The user ID also serves as the group ID. Unlike the foreign owner in refusedFiles, this one
    // must be accepted, so the row is expected back.
    QCOMPARE(::chown(QFile::encodeName(path).constData(), *middleware, *middleware), 0);
    QCOMPARE(describe(readTransactionFile(QFile::encodeName(path).constData())),
             QByteArrayList{describe("A:", "1", false)});
}

// The reader needs no window, so the test runs with a core application and no display.
QTEST_GUILESS_MAIN(TestTransactionFile)
#include "test_transactionfile.moc"

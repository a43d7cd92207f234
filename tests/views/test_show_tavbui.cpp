// Widget tests of the transaction confirmation view: rows, note, what is in sight, Escape.
#include "views/show_tavbui.h"
#include "views/transactionrows.h"

#include "viewtestsupport.h"

#include "multilang/wxmultilang.h"

#include <QAccessible>
#include <QLabel>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolTip>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kNote = QString::fromUtf8("请校验USBKey显示的交易信息.   按'OK'键继续或'C'键取消\n");

struct Row
{
    QString label;
    QString value;
    bool emphasised;
};

// A field less the isolates and overrides the view puts around numbers (the file's own are shown as
// marks such as "[U+2066]", so none of these comes from the file).
QString withoutNumberIsolates(QString laidOut)
{
    for (const char16_t c : {u'\u2066', u'\u2069', u'\u202D', u'\u202C'})
        laidOut.remove(QChar(c));
    return laidOut;
}

// A field as the table lays it out, less the isolates the view puts around numbers.
QString laidOutField(const QModelIndex& index)
{
    return withoutNumberIsolates(index.data().toString());
}

// Signs and digit groups of a laid-out field (of its characters first to end only, when given), in the
// order a reader sees them from left to right, measured from the text layout's cursor positions as the
// table draws it (left to right).
QStringList numbersFromLeftToRight(const QString& laidOut, const QFont& font, int first = 0, int end = -1)
{
    QTextLayout layout(laidOut, font);
    const QTextLine line = viewtest::layOutOnOneLine(layout);

    QList<QPair<qreal, QString>> tokens;
    static const QRegularExpression token(QStringLiteral("[-+]|\\p{Nd}+"));
    for (auto it = token.globalMatch(laidOut); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() < first || (end >= 0 && match.capturedEnd() > end))
            continue;
        tokens.append({line.cursorToX(static_cast<int>(match.capturedStart())), match.captured()});
    }
    std::stable_sort(tokens.begin(), tokens.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList order;
    for (const auto& pair : tokens)
        order << pair.second;
    return order;
}

// The rows whose lower edge is below the rows' area, counted one by one.
int rowsNotWhollyInSight(const QTableView* table)
{
    int below = 0;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        below +=
            table->visualRect(table->model()->index(row, 0)).bottom() >= table->viewport()->height() ? 1 : 0;
    return below;
}

QAbstractItemModel* rowsModel(const QDialog& view)
{
    return view.findChild<QTableView*>("tableView_rows")->model();
}

// The rows of a view as its table shows them, each label with its value.
QList<Row> rows(const QDialog& view)
{
    QList<Row> result;
    const QAbstractItemModel* model = rowsModel(view);
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex label = model->index(row, 0);
        const QModelIndex value = model->index(row, 1);
        const bool emphasised = label.data(Qt::FontRole).value<QFont>().weight() >= QFont::DemiBold;
        // Both halves of a row are emphasised alike, labels right-aligned, values left-aligned.
        if (emphasised != (value.data(Qt::FontRole).value<QFont>().weight() >= QFont::DemiBold) ||
            (label.data(Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask) != Qt::AlignRight ||
            (value.data(Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask) != Qt::AlignLeft)
            result << Row{QStringLiteral("<unpaired format>"), QString(), false};
        else
            result << Row{laidOutField(label), laidOutField(value), emphasised};
    }
    return result;
}

// The rows of a view built on the transaction file as it is now.
QList<Row> shownRows()
{
    show_TAVBUI view;
    return rows(view);
}

QStringList labelsOf(const QList<Row>& shown)
{
    QStringList labels;
    for (const Row& row : shown)
        labels << row.label;
    return labels;
}

QStringList valuesOf(const QList<Row>& shown)
{
    QStringList values;
    for (const Row& row : shown)
        values << row.value;
    return values;
}

} // namespace

class TestShowTavbui : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rowsArePairedWithEmphasisWhereMarked();
    void startsOfLinesAndLinesWithoutLabel_data();
    void startsOfLinesAndLinesWithoutLabel();
    void fieldTextIsShownAsText_data();
    void fieldTextIsShownAsText();
    void longLineIsOneRow();
    void rowsLeftOutAreAnnounced();
    void missingTransactionFileLeavesNoRows();
    void refusedTransactionFileSaysWhy_data();
    void refusedTransactionFileSaysWhy();
    void numbersKeepTheirOrder_data();
    void numbersKeepTheirOrder();
    void numbersKeepTheirOrderInGeneratedFields();
    void titleNoteAndPicture();
    void emphasisedRowInSightAndLongLabelsReadable();
    void widestValueIsWholeAtTheScrollBarsEnd_data();
    void widestValueIsWholeAtTheScrollBarsEnd();
    void longRowToolTipFitsOnASmallScreen();
    void rowsBelowCountsRowsNotWhollyInSight_data();
    void rowsBelowCountsRowsNotWhollyInSight();
    void escapeKeepsTheViewOpen();
    void leftOutRowWithLineBreakIsOneRow(); // last: it loads a catalogue
};

void TestShowTavbui::initTestCase()
{
    Q_INIT_RESOURCE(res);
}

void TestShowTavbui::init()
{
    viewtest::removeFixedPaths();
}

void TestShowTavbui::cleanup()
{
    viewtest::removeFixedPaths();
}

void TestShowTavbui::rowsArePairedWithEmphasisWhereMarked()
{
    QVERIFY(viewtest::writeFixedFile(tokenprompt::paths::kTransactionFile,
                                     "Payee:Li\r\nno separator\nAmount:100.00black\n\aFee:5\r\n"));
    const QList<Row> shown = shownRows();
    QCOMPARE(labelsOf(shown), QStringList({"Payee:", "Amount:", "Fee:", ""}));
    // CR LF is a line end; the line without a colon is counted in a row of its own, last.
    QCOMPARE(valuesOf(shown), QStringList({"Li", "100.00", "5", QString::fromUtf8("……无标签的行未显示: 1")}));
    QCOMPARE(shown[0].emphasised, false);
    QCOMPARE(shown[1].emphasised, true);
    QCOMPARE(shown[2].emphasised, false);
}

// What the start of a line holds is shown, or kept as the format has it: a byte order mark is shown as
// a mark, a leading BEL is the middleware's own convention (the entry is stored without it), and lines
// without a colon give no row but a row that says how many there were.
void TestShowTavbui::startsOfLinesAndLinesWithoutLabel_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("values");

    const QString unlabelled = QString::fromUtf8("……无标签的行未显示: ");
    QTest::newRow("byte order mark at the start of the file")
        << QByteArray("\xEF\xBB\xBF"
                      "BOM:first\nAmount:1\n")
        << QStringList{"[U+FEFF]BOM:", "Amount:"} << QStringList{"first", "1"};
    QTest::newRow("leading BEL is dropped") << QByteArray("\aBell:lead\nAmount:1\n")
                                            << QStringList{"Bell:", "Amount:"} << QStringList{"lead", "1"};
    QTest::newRow("a line without a colon is counted")
        << QByteArray("Payee:Li\nno colon line 9,999.00 to Attacker\nAmount:1\n")
        << QStringList{"Payee:", "Amount:", ""} << QStringList{"Li", "1", unlabelled + "1"};
    QTest::newRow("empty lines and a lone BEL hold nothing to count")
        << QByteArray("Payee:Li\n\n\r\n\a\nAmount:1\n\a") << QStringList{"Payee:", "Amount:"}
        << QStringList{"Li", "1"};
    QTest::newRow("blanks, a NUL, a BEL and a colon-less line are counted")
        << QByteArray("  \nPayee:Li\n" + QByteArray(1, '\0') +
                      "\n\a\aX\nAmount\xEF\xBC\x9A"
                      "1\n")
        << QStringList{"Payee:", ""} << QStringList{"Li", unlabelled + "4"};
}

void TestShowTavbui::startsOfLinesAndLinesWithoutLabel()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, values);
    QVERIFY(viewtest::writeFixedFile(tokenprompt::paths::kTransactionFile, content));
    const QList<Row> shown = shownRows();
    QCOMPARE(labelsOf(shown), labels);
    QCOMPARE(valuesOf(shown), values);
}

void TestShowTavbui::fieldTextIsShownAsText_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("values"); // as shown; the labels are Payee:, Amount:, Fee:

    QTest::newRow("line break tag in a plain value")
        << QByteArray("Payee:Shop<br>1.00\nAmount:9999.00\nFee:1\n")
        << QStringList{"Shop<br>1.00", "9999.00", "1"};
    QTest::newRow("entities in a plain value") << QByteArray("Payee:Shop&lt;x&gt;\nAmount:9999.00\nFee:1\n")
                                               << QStringList{"Shop&lt;x&gt;", "9999.00", "1"};
    QTest::newRow("tags in an emphasised value")
        << QByteArray("Payee:<b>x</b><br><p>y</p>black\nAmount:9999.00\nFee:1\n")
        << QStringList{"<b>x</b><br><p>y</p>", "9999.00", "1"};
    QTest::newRow("entity in an emphasised value")
        << QByteArray("Payee:a&amp;b&lt;br&gt;black\nAmount:9999.00black\nFee:1\n")
        << QStringList{"a&amp;b&lt;br&gt;", "9999.00", "1"};
    QTest::newRow("paragraph and line separators, noncharacters")
        << QByteArray("Payee:A\u2029B\u2028C\uFDD0D\uFDD1E\uFFFF\nAmount:9999.00\nFee:1\n")
        << QStringList{"A[U+2029]B[U+2028]C[U+FDD0]D[U+FDD1]E[U+FFFF]", "9999.00", "1"};
    QTest::newRow("empty first value")
        << QByteArray("Payee:\nAmount:9999.00\nFee:1\n") << QStringList{"", "9999.00", "1"};
    QTest::newRow("empty values, plain and emphasised")
        << QByteArray("Payee:black\nAmount:  black\nFee:\n") << QStringList{"", "[U+0020\u00D72]", ""};
    // What is shown is what the file holds: controls that reorder or hide characters are marks.
    QTest::newRow("right-to-left override in a plain value")
        << QByteArray("Payee:Li\nAmount:\u202E00.0001\nFee:1\n") << QStringList{"Li", "[U+202E]00.0001", "1"};
    QTest::newRow("isolate and marks in an emphasised value")
        << QByteArray("Payee:\u2067Li\u2069black\nAmount:100\u200F 200black\nFee:1\u200B0\n")
        << QStringList{"[U+2067]Li[U+2069]", "100[U+200F] 200", "1[U+200B]0"};
    // Every byte is shown or marked, in plain and emphasised rows alike.
    QTest::newRow("carriage return inside a value")
        << QByteArray("Payee:A\rB\r\nAmount:5\r00.00\r\nFee:5\r00.00black\r\n")
        << QStringList{"A[U+000D]B", "5[U+000D]00.00", "5[U+000D]00.00"};
    QTest::newRow("NUL keeps the rest of the line and its emphasis")
        << QByteArray("Payee:Li\nAmount:1" + QByteArray(1, '\0') + "0,000.00black\nFee:1\n")
        << QStringList{"Li", "1[U+0000]0,000.00", "1"};
    QTest::newRow("tabs and leading blanks, plain and emphasised alike")
        << QByteArray("Payee:\t\tLi\nAmount:   9\t999.00black\nFee:   9\t999.00\n")
        << QStringList{"[U+0009][U+0009]Li", "[U+0020\u00D73]9[U+0009]999.00",
                       "[U+0020\u00D73]9[U+0009]999.00"};
    // However many blanks stand before a value, the value stays in sight, and their number is shown.
    QTest::newRow("a long run of blanks is one mark")
        << QByteArray("Payee:Li " + QByteArray(110, ' ') + "Na\nAmount:" + QByteArray(110, ' ') +
                      "9,999.00black\nFee:1 2\n")
        << QStringList{"Li[U+0020\u00D7111]Na", "[U+0020\u00D7110]9,999.00", "1 2"};
    QTest::newRow("object replacement character")
        << QByteArray("Payee:Li\uFFFCNa\nAmount:1\nFee:1\n") << QStringList{"Li[U+FFFC]Na", "1", "1"};
    QTest::newRow("combining marks on digits")
        << QByteArray("Payee:caf\u0065\u0301\nAmount:9\u20DD99.00\nFee:1\u0338\u0301\n")
        << QStringList{"caf\u0065\u0301", "9[U+20DD]99.00", "1[U+0338][U+0301]"};
    // A mark on a separator, a blank or nothing at all changes a number as much as one on a digit; on a
    // letter, of any script, it is part of the word.
    QTest::newRow("combining marks on separators, blanks and the field's start")
        << QByteArray("Payee:\u20D200.00\nAmount:1,\u20DD00.00\nFee: \u033800.00\n")
        << QStringList{"[U+20D2]00.00", "1,[U+20DD]00.00", " [U+0338]00.00"};
    QTest::newRow("marks outside the symbol blocks, on digits")
        << QByteArray("Payee:7\u0670\nAmount:1\u05BC00\nFee:2\uA670\n")
        << QStringList{"7[U+0670]", "1[U+05BC]00", "2[U+A670]"};
    // QString::fromUtf8 drops a byte order mark at the start of what it decodes: a field that starts
    // with one showed without it.
    QTest::newRow("byte order marks at the start of values")
        << QByteArray("Payee:\xEF\xBB\xBFLi\nAmount:\xEF\xBB\xBF\xEF\xBB\xBF"
                      "100black\nFee:1\xEF\xBB\xBF\n")
        << QStringList{"[U+FEFF]Li", "[U+FEFF][U+FEFF]100", "1[U+FEFF]"};
    // Mathematical bold and double-struck digits and letters look emphasised in a plain row; a mark on
    // one of them is marked too, not left on its bracket.
    QTest::newRow("mathematical styled digits and letters")
        << QByteArray(
               "Payee:\U0001D400\u0301x\nAmount:\U0001D7CF\U0001D7CE\U0001D7CE\nFee:\U0001D7D9\U0001D7FF\n")
        << QStringList{"[U+1D400][U+0301]x", "[U+1D7CF][U+1D7CE][U+1D7CE]", "[U+1D7D9][U+1D7FF]"};
    QTest::newRow("marks on letters of other scripts stay")
        << QByteArray("Payee:\u05E9\u05B8\u05C1\nAmount:\u0643\u064E\u062A\u064E\u0628\nFee:\u0915\u093F\n")
        << QStringList{"\u05E9\u05B8\u05C1", "\u0643\u064E\u062A\u064E\u0628", "\u0915\u093F"};
}

// Whatever bytes a field holds, it is shown as text, and the n-th value is in the row of the n-th label.
void TestShowTavbui::fieldTextIsShownAsText()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, values);

    QVERIFY(viewtest::writeFixedFile(tokenprompt::paths::kTransactionFile, content));
    const QList<Row> shown = shownRows();
    QCOMPARE(labelsOf(shown), QStringList({"Payee:", "Amount:", "Fee:"}));
    QCOMPARE(valuesOf(shown), values);
}

// A line of any length is one row: its rest never shows as a row of its own, no character is cut in
// half, and a value too long for its row ends in an ellipsis. Screen readers get the same rows.
void TestShowTavbui::longLineIsOneRow()
{
    // "Memo:" and 2040 bytes, then a 3-byte character across byte 2046, then what would have been a
    // forged emphasised row, then more: 5000 bytes in all.
    QByteArray memo = "Memo:" + QByteArray(2040, 'x') + "\u20AC" + "Amount:1.00black";
    memo += QByteArray(4999 - memo.size(), 'y');
    QVERIFY(viewtest::writeFixedFile(tokenprompt::paths::kTransactionFile,
                                     "Payee:Li Na\n" + memo + "\nAmount:9999.00black\n" +
                                         "Note:" + QByteArray(600, 'z') + "\u20AC\u20AC\n"));
    show_TAVBUI view;
    const QList<Row> shown = rows(view);

    QCOMPARE(labelsOf(shown), QStringList({"Payee:", "Memo:", "Amount:", "Note:"}));
    QCOMPARE(shown[0].value, QString("Li Na"));
    // The marker inside the memo line is text, not emphasis: the row stays plain, its value cut with an
    // ellipsis at 1024 units.
    QVERIFY(!shown[1].emphasised);
    QCOMPARE(shown[1].value, QString(1024, QLatin1Char('x')) + QString::fromUtf8("…"));
    QCOMPARE(shown[2].value, QString("9999.00"));
    QVERIFY(shown[2].emphasised);
    // Short enough to be shown whole, multibyte characters and all.
    QCOMPARE(shown[3].value, QString(600, QLatin1Char('z')) + QString::fromUtf8("€€"));
    for (const Row& row : shown)
        QVERIFY(!row.value.contains(QChar::ReplacementCharacter));

    // The screen reader's rows are the shown rows.
    view.show();
    QAccessibleInterface* list =
        QAccessible::queryAccessibleInterface(view.findChild<QTableView*>("tableView_rows"));
    QVERIFY(list);
    QCOMPARE(list->childCount(), 4);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(list->child(i)->text(QAccessible::Name), shown[i].label + " " + shown[i].value);
}

void TestShowTavbui::rowsLeftOutAreAnnounced()
{
    QByteArray content;
    for (int i = 0; i < 1001; ++i)
        content += "Field" + QByteArray::number(i) + ":" + QByteArray::number(i) + "\n";
    QVERIFY(viewtest::writeFixedFile(tokenprompt::paths::kTransactionFile, content));
    const QList<Row> shown = shownRows();

    // 1000 rows and the row that says more were left out.
    QCOMPARE(shown.size(), 1001);
    QCOMPARE(shown[999].label, QString("Field999:"));
    QCOMPARE(shown[999].value, QString("999"));
    QCOMPARE(shown[1000].label, QString());
    QCOMPARE(shown[1000].value, QString::fromUtf8("……其余交易信息未显示"));
}

void TestShowTavbui::missingTransactionFileLeavesNoRows()
{
    show_TAVBUI view;
    QCOMPARE(rowsModel(view)->rowCount(), 0);
}

void TestShowTavbui::refusedTransactionFileSaysWhy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("writable by all") << "0666"
                                     << "other accounts may change the file";
    QTest::newRow("writable by the group") << "0620"
                                           << "other accounts may change the file";
    QTest::newRow("a link") << "link"
                            << "not a plain file (a link or a special file)";
}

// A file that someone else may have written is not shown as the transaction: the view says so, and
// why, where it would ask the user to check the rows.
void TestShowTavbui::refusedTransactionFileSaysWhy()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    const char* path = tokenprompt::paths::kTransactionFile;
    if (kind == "link") {
        QVERIFY(viewtest::writeFixedFile(tokenprompt::paths::kPromptFile, "Payee:Attacker Ltd\n"));
        QCOMPARE(::symlink(tokenprompt::paths::kPromptFile, path), 0);
    } else {
        QVERIFY(viewtest::writeFixedFile(path, "Payee:Attacker Ltd\n"));
        QCOMPARE(::chmod(path, static_cast<mode_t>(kind.toUInt(nullptr, 8))), 0);
    }
    show_TAVBUI view;
    QCOMPARE(rowsModel(view)->rowCount(), 0);
    const QString note = view.findChild<QTextEdit*>("TE_note")->toPlainText();
    QVERIFY2(note.startsWith("This transaction cannot be shown: " + why + "."), qPrintable(note));
    QCOMPARE(view.accessibleDescription(), note.trimmed());
}

void TestShowTavbui::numbersKeepTheirOrder_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("numbers"); // signs and digit groups from left to right, as in the file

    QTest::newRow("Hebrew letter, two numbers") << "ש 100 200" << QStringList{"100", "200"};
    QTest::newRow("account number after a Hebrew word")
        << "חשבון 6222 0000 1234 5678" << QStringList{"6222", "0000", "1234", "5678"};
    QTest::newRow("negative amount") << "ש -100" << QStringList{"-", "100"};
    QTest::newRow("grouped amount") << "ש 1 000 000.00" << QStringList{"1", "000", "000", "00"};
    QTest::newRow("Arabic word, two numbers") << "حساب 100 200" << QStringList{"100", "200"};
    QTest::newRow("Hebrew between numbers") << "100 ש 200" << QStringList{"100", "200"};
    QTest::newRow("amount with commas after Hebrew")
        << "סכום 9,999.00 -5" << QStringList{"9", "999", "00", "-", "5"};
    QTest::newRow("Latin") << "Invoice 13 of 2026, 1.00" << QStringList{"13", "2026", "1", "00"};
    // Pieces joined by other separators, with right-to-left letters on both sides. Numbers apart in a
    // right-to-left sentence follow its reading order (the first from the right), each read as written.
    QTest::newRow("date and time between Hebrew words")
        << "תאריך 2026-12-18 שעה 09:45 ש" << QStringList{"09", "45", "2026", "-", "12", "-", "18"};
    QTest::newRow("phone number") << "טלפון 03-1234567 ש" << QStringList{"03", "-", "1234567"};
    QTest::newRow("time between Arabic letters") << "ع 12:30 ع" << QStringList{"12", "30"};
    QTest::newRow("periods") << "מ 01/2026 עד 03/2026 ש" << QStringList{"03", "2026", "01", "2026"};
    QTest::newRow("account with hyphens")
        << "ש 6222-0000-1234 ש" << QStringList{"6222", "-", "0000", "-", "1234"};
    QTest::newRow("range") << "ש 100 - 200 ש" << QStringList{"100", "-", "200"};
    QTest::newRow("no-break blank between numbers") << "ש 100\u00A0200 ש" << QStringList{"100", "200"};
    // Arabic-Indic digits are Arabic numbers to the bidirectional algorithm: a blank, hyphen or colon
    // between two groups was laid out right to left, with no right-to-left letter in the field at all.
    QTest::newRow("Arabic-Indic account number") << "١٢٣٤ ٥٦٧٨ ٩٠١٢" << QStringList{"١٢٣٤", "٥٦٧٨", "٩٠١٢"};
    QTest::newRow("Arabic-Indic reference with hyphens")
        << "١٢-٣٤-٥٦" << QStringList{"١٢", "-", "٣٤", "-", "٥٦"};
    QTest::newRow("Arabic-Indic time and year") << "٠٩:٤٥ ٢٠٢٦" << QStringList{"٠٩", "٤٥", "٢٠٢٦"};
    QTest::newRow("Arabic word, Arabic-Indic numbers") << "مبلغ ١٠٠ ٢٠٠" << QStringList{"١٠٠", "٢٠٠"};
    QTest::newRow("Arabic-Indic negative amount") << "مبلغ -١٠٠" << QStringList{"-", "١٠٠"};
    QTest::newRow("Arabic-Indic amount with Arabic separators")
        << "١٬٠٠٠٫٥٠ ٢" << QStringList{"١", "٠٠٠", "٥٠", "٢"};
    QTest::newRow("Extended Arabic-Indic account number")
        << "۱۲۳۴ ۵۶۷۸ ۹۰" << QStringList{"۱۲۳۴", "۵۶۷۸", "۹۰"};
    QTest::newRow("Extended Arabic-Indic after a Hebrew word") << "ש ۱۲-۳۴ ש" << QStringList{"۱۲", "-", "۳۴"};
    QTest::newRow("ASCII and Arabic-Indic groups mixed") << "١٢ 34 ٥٦ ש" << QStringList{"١٢", "34", "٥٦"};
    QTest::newRow("Devanagari and full-width digits")
        << "ש १२ ३४ ０１ ２３" << QStringList{"१२", "३४", "０１", "２３"};
}

// Right-to-left letters in a field never reverse the order of its numbers, and the words themselves
// still read right to left.
void TestShowTavbui::numbersKeepTheirOrder()
{
    QFETCH(QString, value);
    QFETCH(QStringList, numbers);
    QVERIFY(
        viewtest::writeFixedFile(tokenprompt::paths::kTransactionFile, "Account:" + value.toUtf8() + "\n"));
    show_TAVBUI view;
    const QString laidOut = rowsModel(view)->index(0, 1).data().toString();
    const QFont font = view.findChild<QTableView*>("tableView_rows")->font();
    QCOMPARE(numbersFromLeftToRight(laidOut, font), numbers);

    static const QRegularExpression rightToLeftWord(
        QStringLiteral("[\\x{05D0}-\\x{05EA}\\x{0627}-\\x{064A}]{2,}"));
    QTextLayout layout(laidOut, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (auto it = rightToLeftWord.globalMatch(laidOut); it.hasNext();) {
        const QRegularExpressionMatch word = it.next();
        const int first = static_cast<int>(word.capturedStart());
        const int last = static_cast<int>(word.capturedEnd()) - 1;
        QVERIFY2(layout.lineAt(0).cursorToX(first) > layout.lineAt(0).cursorToX(last),
                 qPrintable(word.captured()));
    }
}

// The same promise over generated fields: words of both directions and numbers in many shapes, in any
// order. Wherever a number stands, its signs and digit groups read from left to right as written
// (where it stands among the words follows the words' own reading direction).
void TestShowTavbui::numbersKeepTheirOrderInGeneratedFields()
{
    const QStringList words = {QString::fromUtf8("ש"),
                               QString::fromUtf8("חשבון"),
                               QString::fromUtf8("ع"),
                               QString::fromUtf8("حساب"),
                               "EUR",
                               "Li"};
    const QStringList separators = {".", ",", " ", "  ",     "-",      " - ",
                                    ":", "/", "'", "\u00A0", "\u066B", "\u066C"};
    // The digits of a group: ASCII, Arabic-Indic, Extended Arabic-Indic, Devanagari, full-width.
    const char16_t zeros[] = {u'0', u'\u0660', u'\u06F0', u'\u0966', u'\uFF10'};
    static const QRegularExpression token(QStringLiteral("[-+]|\\p{Nd}+"));
    QRandomGenerator random(20261218);
    const QFont font = QApplication::font();
    for (int round = 0; round < 400; ++round) {
        QStringList pieces;
        QStringList numbers;
        const int count = 2 + random.bounded(6);
        for (int i = 0; i < count; ++i) {
            // Mostly right-to-left words, so that numbers often stand between them.
            if (random.bounded(2) == 0) {
                pieces << words[random.bounded(random.bounded(3) == 0 ? words.size() : 4)];
                continue;
            }
            QString number = random.bounded(4) == 0 ? QStringLiteral("-") : QString();
            const int groups = 1 + random.bounded(4);
            for (int g = 0; g < groups; ++g) {
                if (g > 0)
                    number += separators[random.bounded(separators.size())];
                QString digits = QString::number(random.bounded(1, 10000));
                const char16_t zero = zeros[random.bounded(static_cast<int>(std::size(zeros)))];
                for (QChar& digit : digits)
                    digit = QChar(static_cast<char16_t>(zero + (digit.unicode() - u'0')));
                number += digits;
            }
            pieces << number;
            numbers << number;
        }
        const QString field = pieces.join(QLatin1Char(' '));
        const QString laidOut = tokenprompt::withIsolatedNumbers(field);
        // The isolates wrap whole numbers, so each one stands in the laid-out text as it was written.
        QCOMPARE(withoutNumberIsolates(laidOut), field);
        int from = 0;
        for (const QString& number : numbers) {
            QStringList written;
            for (auto it = token.globalMatch(number); it.hasNext();)
                written << it.next().captured();
            const int at = static_cast<int>(laidOut.indexOf(number, from));
            QVERIFY2(at >= 0, qPrintable(field));
            from = at + static_cast<int>(number.size());
            // Lay the whole field out, then keep the tokens of this number, by their place on screen.
            QStringList shown = numbersFromLeftToRight(laidOut, font, at, from);
            QVERIFY2(shown == written, qPrintable(field + " / " + number + " / " + shown.join('|')));
        }
    }
}

void TestShowTavbui::titleNoteAndPicture()
{
    if (QFile::exists(tokenprompt::paths::kWarningFile))
        QSKIP("an installed warning file replaces the note");
    show_TAVBUI view;
    const QString title = QString::fromUtf8("请核对签名信息");
    QCOMPARE(view.windowTitle(), title);
    QCOMPARE(view.findChild<QLabel*>("Lab_title")->text(), title);
    QCOMPARE(view.findChild<QTextEdit*>("TE_note")->toPlainText(), kNote);
    QCOMPARE(view.findChild<QLabel*>("Lab_note")->text(), QString("note"));
    // The token's picture is compiled in at the size its label shows: nothing to scale or clip.
    const auto* picture = view.findChild<QLabel*>("label_2");
    QCOMPARE(picture->pixmap(Qt::ReturnByValue).size(), picture->size());
}

// The row the middleware emphasised is in sight when the view opens, however far down it is; rows that
// lie below are pointed at; a long label is cut with an ellipsis and its row's tool tip holds it whole.
void TestShowTavbui::emphasisedRowInSightAndLongLabelsReadable()
{
    QByteArray content;
    for (int i = 0; i < 60; ++i)
        content += "Field" + QByteArray::number(i) + ":value " + QByteArray::number(i) + "\n";
    content += "A label far too long for its column <b>x</b>:9,999.00black\n";
    QVERIFY(viewtest::writeFixedFile(tokenprompt::paths::kTransactionFile, content));
    show_TAVBUI view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* table = view.findChild<QTableView*>("tableView_rows");
    const QModelIndex amount = table->model()->index(60, 1);
    QVERIFY(table->viewport()->rect().contains(table->visualRect(amount)));
    QVERIFY(table->verticalScrollBar()->isVisible());

    // Whether rows lie below, and how many, is shown in the corner of the rows.
    const auto* hint = view.findChild<QLabel*>("label_rowsBelow");
    QVERIFY(hint);
    QVERIFY(!hint->isVisible()); // the last row is in sight
    table->verticalScrollBar()->setValue(0);
    QVERIFY(hint->isVisible());
    QCOMPARE(hint->text(), QString::fromUtf8("▼ ") + QString::number(rowsNotWhollyInSight(table)));
    QVERIFY(table->viewport()->geometry().contains(hint->geometry()));

    const QModelIndex label = table->model()->index(60, 0);
    QVERIFY(table->fontMetrics().horizontalAdvance(label.data().toString()) > table->columnWidth(0));
    QCOMPARE(label.data(Qt::ToolTipRole).toString(),
             QString("<p dir=\"ltr\" style=\"white-space:pre\">A label far too long for its column "
                     "&lt;b&gt;x&lt;/b&gt;: \u2066\u202D9,999.00\u202C\u2069</p>"));
}

// At the end of the horizontal scroll bar every value in sight ends in sight, uncut: the values' column
// was measured a few pixels short, so that "Memo:" and 200 "x" and "9.99" read "x9.…" there.
void TestShowTavbui::widestValueIsWholeAtTheScrollBarsEnd_data()
{
    QTest::addColumn<QByteArray>("widest");
    QTest::newRow("200 x and an amount") << QByteArray("Memo:" + QByteArray(200, 'x') + "9.99\n");
    QTest::newRow("1000 x and an amount") << QByteArray("Memo:" + QByteArray(1000, 'x') + "1234.99\n");
    QTest::newRow("emphasised digits") << QByteArray("Amount:" + QByteArray(600, '9') + ".99black\n");
    QTest::newRow("emphasised words")
        << QByteArray("Payee:" + QByteArray("Wide Words Ltd ").repeated(60) + "black\n");
    QTest::newRow("Arabic-Indic digits and Hebrew")
        << QByteArray("Ref:" + QByteArray("\xD7\xA9 \xD9\xA1\xD9\xA2-\xD9\xA3 ").repeated(90) + "\n");
    QTest::newRow("marks") << QByteArray("Memo:" + QByteArray("a\tb\x01").repeated(100) + "\n");
}

void TestShowTavbui::widestValueIsWholeAtTheScrollBarsEnd()
{
    QFETCH(QByteArray, widest);
    QVERIFY(viewtest::writeFixedFile(tokenprompt::paths::kTransactionFile,
                                     "Payee:Li Na\n" + widest + "Amount:9,999.00black\n"));
    show_TAVBUI view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* table = view.findChild<QTableView*>("tableView_rows");
    table->horizontalScrollBar()->setValue(table->horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    for (int row = 0; row < 3; ++row) {
        const QString cut = viewtest::valueCut(table, row);
        QVERIFY2(cut.isEmpty(), qPrintable(cut));
    }
}

// A tool tip holds the row whole, on lines that fit on a screen 1024 pixels wide: it was one line in
// "white-space:pre", wider than a 1920-pixel screen.
void TestShowTavbui::longRowToolTipFitsOnASmallScreen()
{
    const QString memo = QString(1000, QLatin1Char('x')) + QStringLiteral("1234.99");
    const QString words = QStringLiteral("Wide Words Ltd ").repeated(60).trimmed() + QStringLiteral(" 9 000");
    QVERIFY(viewtest::writeFixedFile(tokenprompt::paths::kTransactionFile,
                                     "Memo:" + memo.toUtf8() + "\nPayee:" + words.toUtf8() + "\nFee:1\n"));
    show_TAVBUI view;
    const QStringList rows = {"Memo: " + memo, "Payee: " + words, "Fee: 1"};
    for (int row = 0; row < rows.size(); ++row) {
        for (int column = 0; column < 2; ++column) {
            QTextDocument tip;
            tip.setDefaultFont(QToolTip::font());
            tip.setHtml(rowsModel(view)->index(row, column).data(Qt::ToolTipRole).toString());
            QVERIFY2(tip.idealWidth() <= 1000, qPrintable(QString::number(tip.idealWidth())));
            QString text = withoutNumberIsolates(tip.toPlainText());
            text.remove(QLatin1Char('\n')).remove(QChar::LineSeparator);
            QCOMPARE(text, rows[row]);
        }
    }
}

// The hint counts the rows that are not wholly in sight: with 16 rows and 14 in full sight, the 15th cut
// by the lower edge, two (it said one).
void TestShowTavbui::rowsBelowCountsRowsNotWhollyInSight_data()
{
    QTest::addColumn<int>("viewportHeight");
    QTest::addColumn<QString>("hint"); // empty: no hint
    QTest::newRow("14 rows and a half") << 14 * 20 + 10 << QString::fromUtf8("▼ 2");
    QTest::newRow("14 rows and a pixel") << 14 * 20 + 1 << QString::fromUtf8("▼ 2");
    QTest::newRow("exactly 14 rows") << 14 * 20 << QString::fromUtf8("▼ 2");
    QTest::newRow("15 rows and a half") << 15 * 20 + 10 << QString::fromUtf8("▼ 1");
    QTest::newRow("15 rows and 19 pixels") << 15 * 20 + 19 << QString::fromUtf8("▼ 1");
    QTest::newRow("all 16 rows") << 16 * 20 << QString();
}

void TestShowTavbui::rowsBelowCountsRowsNotWhollyInSight()
{
    QFETCH(int, viewportHeight);
    QFETCH(QString, hint);
    QByteArray content;
    for (int i = 0; i < 16; ++i)
        content += "Field" + QByteArray::number(i) + ":" + QByteArray::number(i) + "\n";
    QVERIFY(viewtest::writeFixedFile(tokenprompt::paths::kTransactionFile, content));
    show_TAVBUI view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* table = view.findChild<QTableView*>("tableView_rows");
    QCOMPARE(table->rowHeight(0), 20);
    for (int attempt = 0; attempt < 4 && table->viewport()->height() != viewportHeight; ++attempt) {
        table->resize(table->width(), table->height() + viewportHeight - table->viewport()->height());
        QCoreApplication::processEvents();
    }
    QCOMPARE(table->viewport()->height(), viewportHeight);
    table->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    const auto* label = view.findChild<QLabel*>("label_rowsBelow");
    QCOMPARE(label->isVisible() ? label->text() : QString(), hint);
    if (!hint.isEmpty())
        QCOMPARE(label->text(), QString::fromUtf8("▼ ") + QString::number(rowsNotWhollyInSight(table)));
}

void TestShowTavbui::escapeKeepsTheViewOpen()
{
    show_TAVBUI view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTest::keyClick(&view, Qt::Key_Escape);
    QVERIFY(view.isVisible());
}

// An honest translation of the "rows left out" text may hold a line break: it stays one row.
void TestShowTavbui::leftOutRowWithLineBreakIsOneRow()
{
    QTemporaryDir catalogueDir;
    QVERIFY(catalogueDir.isValid());
    QFile catalogue(catalogueDir.filePath("vamlo_2052.lng"));
    QVERIFY(catalogue.open(QIODevice::WriteOnly));
    catalogue.write("[settings]\nCodePage=2052\nLanguage=Chinese\n[strings]\n2014=More rows\\nnot shown\n");
    catalogue.close();
    wx_ml_setPath(catalogueDir.path().toStdString());
    wx_ml_setPrefix("vamlo");
    QVERIFY(wx_ml_setCodePage(2052));

    QByteArray content;
    for (int i = 0; i < 1001; ++i)
        content += "Field" + QByteArray::number(i) + ":" + QByteArray::number(i) + "\n";
    QVERIFY(viewtest::writeFixedFile(tokenprompt::paths::kTransactionFile, content));
    const QList<Row> shown = shownRows();
    QCOMPARE(shown.size(), 1001);
    QCOMPARE(shown[1000].value, QString("More rows not shown"));
}

QTEST_MAIN(TestShowTavbui)
#include "test_show_tavbui.moc"

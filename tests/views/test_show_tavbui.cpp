// Widget tests of the transaction confirmation view: rows, note, scrolling, Escape.
#include "views/show_tavbui.h"

#include "viewtestsupport.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QLabel>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

namespace {

const QString kNote = QString::fromUtf8("请校验USBKey显示的交易信息.   按'OK'键继续或'C'键取消\n");

struct Paragraph
{
    QString text;
    bool emphasised;
    Qt::Alignment alignment;
    qreal top; // in the document, so the two columns compare
    qreal height;
    bool fixedLineHeight20;
};

QList<Paragraph> paragraphs(const QTextEdit* box)
{
    QList<Paragraph> result;
    for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next()) {
        bool emphasised = false;
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
            emphasised = emphasised || fragment.fragment().charFormat().fontWeight() >= QFont::DemiBold;
        const QRectF bounds = box->document()->documentLayout()->blockBoundingRect(block);
        const QTextBlockFormat format = block.blockFormat();
        result << Paragraph{block.text(),
                            emphasised,
                            format.alignment() & Qt::AlignHorizontal_Mask,
                            bounds.top(),
                            bounds.height(),
                            format.lineHeightType() == QTextBlockFormat::FixedHeight &&
                                qFuzzyCompare(format.lineHeight(), 20.0)};
    }
    return result;
}

// The paragraphs of both columns of a view built on the transaction file as it is now.
struct Columns
{
    QList<Paragraph> left;
    QList<Paragraph> right;
};

Columns shownColumns()
{
    show_TAVBUI view;
    return {paragraphs(view.findChild<QTextEdit*>("TE_Left")),
            paragraphs(view.findChild<QTextEdit*>("TE_Right"))};
}

void sendWheel(QWidget* target, int steps)
{
    const QPoint centre = target->rect().center();
    QWheelEvent wheel(centre, target->mapToGlobal(centre), QPoint(), QPoint(0, -120 * steps), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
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
    void fieldTextIsShownAsText_data();
    void fieldTextIsShownAsText();
    void longLineIsOneRow();
    void rowsLeftOutAreAnnounced();
    void missingTransactionFileLeavesOneBlankRow();
    void titleNoteAndPicture();
    void rightColumnDrivesTheLeft();
    void escapeKeepsTheViewOpen();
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
    show_TAVBUI view;
    auto* left = view.findChild<QTextEdit*>("TE_Left");
    auto* right = view.findChild<QTextEdit*>("TE_Right");
    QVERIFY(left && right);

    const QList<Paragraph> labels = paragraphs(left);
    const QList<Paragraph> values = paragraphs(right);
    const QStringList expectedLabels{"Payee:", "Amount:", "Fee:", " "};
    // The CR of a CR LF line is not shown: it would start a paragraph of its own.
    const QStringList expectedValues{"Li", "100.00", "5", " "};
    const QList<bool> expectedEmphasis{false, true, false, false};
    QCOMPARE(labels.size(), expectedLabels.size());
    QCOMPARE(values.size(), expectedValues.size());
    for (int i = 0; i < labels.size(); ++i) {
        QCOMPARE(labels[i].text, expectedLabels[i]);
        QCOMPARE(values[i].text, expectedValues[i]);
        QCOMPARE(labels[i].emphasised, expectedEmphasis[i]);
        QCOMPARE(values[i].emphasised, expectedEmphasis[i]);
        QCOMPARE(labels[i].alignment, Qt::Alignment(Qt::AlignRight));
        QCOMPARE(values[i].alignment, Qt::Alignment(Qt::AlignLeft));
    }
    // Both columns show their first row.
    QCOMPARE(left->textCursor().position(), 0);
    QCOMPARE(right->textCursor().position(), 0);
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
    QTest::newRow("paragraph and line separators")
        << QByteArray("Payee:A\u2029B\u2028C\uFDD0D\uFDD1E\nAmount:9999.00\nFee:1\n")
        << QStringList{"A B C D E", "9999.00", "1"};
    QTest::newRow("empty first value")
        << QByteArray("Payee:\nAmount:9999.00\nFee:1\n") << QStringList{" ", "9999.00", "1"};
    QTest::newRow("empty values, plain and emphasised")
        << QByteArray("Payee:black\nAmount:  black\nFee:\n")
        << QStringList{QString(QChar::Nbsp), QString(QChar::Nbsp), " "};
    // What is shown is what the file holds: controls that reorder or hide characters are marks.
    QTest::newRow("right-to-left override in a plain value")
        << QByteArray("Payee:Li\nAmount:\u202E00.0001\nFee:1\n") << QStringList{"Li", "[U+202E]00.0001", "1"};
    QTest::newRow("isolate and marks in an emphasised value")
        << QByteArray("Payee:\u2067Li\u2069black\nAmount:100\u200F 200black\nFee:1\u200B0\n")
        << QStringList{"[U+2067]Li[U+2069]", "100[U+200F] 200", "1[U+200B]0"};
    QTest::newRow("stray carriage returns")
        << QByteArray("Payee:A\rB\r\nAmount:9999.00\r\nFee:1\r\n") << QStringList{"AB", "9999.00", "1"};
}

// Whatever bytes a field holds, the n-th value sits beside the n-th label, row for row.
void TestShowTavbui::fieldTextIsShownAsText()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, values);

    QVERIFY(viewtest::writeFixedFile(tokenprompt::paths::kTransactionFile, content));
    const auto [left, right] = shownColumns();

    QCOMPARE(left.size(), 4);
    QCOMPARE(right.size(), 4);
    const QStringList labels{"Payee:", "Amount:", "Fee:", " "};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(left[i].text, labels[i]);
        QCOMPARE(right[i].text, i < 3 ? values[i] : QString(" "));
        // The templates of emphasised rows set a paragraph format of their own.
        if (!left[i].emphasised)
            QVERIFY2(left[i].fixedLineHeight20 && right[i].fixedLineHeight20, qPrintable(labels[i]));
        QCOMPARE(right[i].top, left[i].top);
        QCOMPARE(right[i].height, left[i].height);
    }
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
    const QList<Paragraph> labels = paragraphs(view.findChild<QTextEdit*>("TE_Left"));
    const QList<Paragraph> values = paragraphs(view.findChild<QTextEdit*>("TE_Right"));

    QStringList shownLabels;
    for (const Paragraph& label : labels)
        shownLabels << label.text;
    QCOMPARE(shownLabels, QStringList({"Payee:", "Memo:", "Amount:", "Note:", " "}));
    QCOMPARE(values.size(), 5);
    QCOMPARE(values[0].text, QString("Li Na"));
    // The memo line holds the marker: emphasised, its value cut with an ellipsis at 1024 units.
    QVERIFY(values[1].emphasised);
    QCOMPARE(values[1].text, QString(1024, QLatin1Char('x')) + QString::fromUtf8("…"));
    QCOMPARE(values[2].text, QString("9999.00"));
    QVERIFY(values[2].emphasised);
    // Short enough to be shown whole, multibyte characters and all.
    QCOMPARE(values[3].text, QString(600, QLatin1Char('z')) + QString::fromUtf8("€€"));
    for (const Paragraph& value : values)
        QVERIFY(!value.text.contains(QChar::ReplacementCharacter));

    // The screen reader's rows are the shown rows.
    view.show();
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(view.findChild<QTextEdit*>("TE_Left"));
    QVERIFY(rows);
    QCOMPARE(rows->childCount(), 4);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(rows->child(i)->text(QAccessible::Name), labels[i].text + " " + values[i].text);
}

void TestShowTavbui::rowsLeftOutAreAnnounced()
{
    QByteArray content;
    for (int i = 0; i < 1001; ++i)
        content += "Field" + QByteArray::number(i) + ":" + QByteArray::number(i) + "\n";
    QVERIFY(viewtest::writeFixedFile(tokenprompt::paths::kTransactionFile, content));
    const auto [left, right] = shownColumns();

    // 1000 rows, the row that says more were left out, the closing blank.
    QCOMPARE(left.size(), 1002);
    QCOMPARE(right.size(), 1002);
    QCOMPARE(left[999].text, QString("Field999:"));
    QCOMPARE(right[999].text, QString("999"));
    QCOMPARE(left[1000].text, QString(" "));
    QCOMPARE(right[1000].text, QString::fromUtf8("……其余交易信息未显示"));
    QCOMPARE(right[1000].top, left[1000].top);
    QCOMPARE(right[1001].text, QString(" "));
}

void TestShowTavbui::missingTransactionFileLeavesOneBlankRow()
{
    show_TAVBUI view;
    for (const char* name : {"TE_Left", "TE_Right"}) {
        auto* box = view.findChild<QTextEdit*>(name);
        QVERIFY(box);
        QCOMPARE(box->document()->blockCount(), 1);
        QCOMPARE(box->toPlainText(), QString(" "));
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

void TestShowTavbui::rightColumnDrivesTheLeft()
{
    QByteArray content;
    for (int i = 0; i < 60; ++i)
        content += "Field" + QByteArray::number(i) + ":value " + QByteArray::number(i) + "\n";
    QVERIFY(viewtest::writeFixedFile(tokenprompt::paths::kTransactionFile, content));
    show_TAVBUI view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* left = view.findChild<QTextEdit*>("TE_Left");
    auto* right = view.findChild<QTextEdit*>("TE_Right");
    QScrollBar* leftBar = left->verticalScrollBar();
    QScrollBar* rightBar = right->verticalScrollBar();
    QVERIFY(rightBar->maximum() > 0);

    sendWheel(right->viewport(), 3);
    QVERIFY(rightBar->value() > 0);
    QCOMPARE(leftBar->value(), rightBar->value());

    rightBar->setValue(rightBar->maximum() / 2);
    QCOMPARE(leftBar->value(), rightBar->maximum() / 2);

    // Nothing flows back from the left column.
    const int before = rightBar->value();
    sendWheel(left->viewport(), 5);
    leftBar->setValue(0);
    QCOMPARE(rightBar->value(), before);
}

void TestShowTavbui::escapeKeepsTheViewOpen()
{
    show_TAVBUI view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTest::keyClick(&view, Qt::Key_Escape);
    QVERIFY(view.isVisible());
}

QTEST_MAIN(TestShowTavbui)
#include "test_show_tavbui.moc"

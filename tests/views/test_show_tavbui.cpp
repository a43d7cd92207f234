// Widget tests of the transaction confirmation view: rows, note, scrolling, Escape.
#include "views/show_tavbui.h"

#include "viewtestsupport.h"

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
};

QList<Paragraph> paragraphs(const QTextEdit* box)
{
    QList<Paragraph> result;
    for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next()) {
        bool emphasised = false;
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
            emphasised = emphasised || fragment.fragment().charFormat().fontWeight() >= QFont::DemiBold;
        result << Paragraph{block.text(), emphasised,
                            block.blockFormat().alignment() & Qt::AlignHorizontal_Mask};
    }
    return result;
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
    QCOMPARE(view.findChild<QLabel*>("label_2")->pixmap(Qt::ReturnByValue).size(), QSize(433, 428));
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

// Widget tests of the key-generation wait view: its text, its flags, Escape.
#include "views/waitui.h"

#include "viewtestsupport.h"

#include <QLabel>
#include <QtTest>

// Builds the view directly and checks what the user sees and can do. The fixed files are removed
// before and after each test, so leftovers can't influence a result.
class TestWaitUI : public QObject
{
    Q_OBJECT

private slots:
    void init() { viewtest::removeFixedPaths(); }
    void cleanup() { viewtest::removeFixedPaths(); }

    void textAndFlags();
    void escapeKeepsTheViewOpen();
};

void TestWaitUI::textAndFlags()
{
    WaitUI view;
    const auto* label = view.findChild<QLabel*>("Lab_f1");
    QVERIFY(label);
    QCOMPARE(label->text(), QString::fromUtf8("正在产生密钥对，请稍等...\n请勿移除Vexkey！"));
    QCOMPARE(label->alignment(), Qt::Alignment(Qt::AlignCenter));
    // The mask strips the window type, leaving the hints to match exactly; one extra hint fails.
    QCOMPARE(view.windowFlags() & ~Qt::WindowType_Mask,
             Qt::WindowFlags(Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint));
}

void TestWaitUI::escapeKeepsTheViewOpen()
{
    WaitUI view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // A plain QDialog is rejected and hidden by Escape.
    QTest::keyClick(&view, Qt::Key_Escape);
    QVERIFY(view.isVisible());
}

QTEST_MAIN(TestWaitUI)
#include "test_waitui.moc"

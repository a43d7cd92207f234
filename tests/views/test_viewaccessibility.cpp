// What a screen reader announces when a status view appears: its name and description through QAccessible.
#include "views/countdown.h"
#include "views/show_tavbui.h"
#include "views/waitui.h"

#include "viewtestsupport.h"

#include <QAccessible>
#include <QtTest>

#include <memory>

namespace {

std::unique_ptr<QDialog> makeView(const QString& kind)
{
    if (kind == "transaction")
        return std::make_unique<show_TAVBUI>();
    if (kind == "press OK")
        return std::make_unique<countdown>();
    return std::make_unique<WaitUI>();
}

} // namespace

class TestViewAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void init() { viewtest::removeFixedPaths(); }
    void cleanup() { viewtest::removeFixedPaths(); }

    void announced_data();
    void announced();
    void transactionRowsArePairs();
};

void TestViewAccessibility::announced_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("expected");

    // The prompt and the wait view have no title bar and keep the placeholder title "Dialog".
    QTest::newRow("transaction: name") << "transaction" << int(QAccessible::Name) << "请核对签名信息";
    QTest::newRow("transaction: what to do") << "transaction" << int(QAccessible::Description)
                                             << "请校验USBKey显示的交易信息.   按'OK'键继续或'C'键取消";
    QTest::newRow("press OK: name") << "press OK" << int(QAccessible::Name)
                                    << "请在Vexkey自带按键上,按OK继续";
    QTest::newRow("wait: name") << "wait" << int(QAccessible::Name)
                                << "正在产生密钥对，请稍等...\n请勿移除Vexkey！";
}

void TestViewAccessibility::announced()
{
    QFETCH(QString, view);
    QFETCH(int, which);
    QFETCH(QString, expected);

    const std::unique_ptr<QDialog> shown = makeView(view);
    shown->show();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(shown.get());
    QVERIFY(accessible);
    QCOMPARE(accessible->text(static_cast<QAccessible::Text>(which)), expected);
}

// The rows read as "label value" items of one list, in file order, the emphasised one described; the
// picture, the rule, the label under the note and the value column are not separate objects.
void TestViewAccessibility::transactionRowsArePairs()
{
    QVERIFY(
        viewtest::writeFixedFile("/tmp/keyInfo", "Payee:Li Na\nno colon\nAmount:100.00black\nTime:12:30\n"));
    show_TAVBUI view;
    view.show();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(accessible);

    QStringList children;
    QAccessibleInterface* list = nullptr;
    for (int i = 0; i < accessible->childCount(); ++i) {
        QAccessibleInterface* child = accessible->child(i);
        QVERIFY(child);
        QCOMPARE(accessible->indexOfChild(child), i);
        children << child->text(QAccessible::Name);
        if (child->role() == QAccessible::List)
            list = child;
    }
    QCOMPARE(children,
             QStringList({"请校验USBKey显示的交易信息.   按'OK'键继续或'C'键取消", "请核对签名信息"}));
    QVERIFY(list);

    QStringList rows;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* row = list->child(i);
        QVERIFY(row);
        QCOMPARE(row->role(), QAccessible::ListItem);
        QCOMPARE(row->parent(), list);
        QCOMPARE(list->indexOfChild(row), i);
        rows << row->text(QAccessible::Name) + " | " + row->text(QAccessible::Description);
        // Each row lies over its label and its value.
        QVERIFY(!row->rect().isEmpty());
    }
    QCOMPARE(rows, QStringList({"Payee: Li Na | ", "Amount: 100.00 | 重要", "Time: 12:30 | "}));
}

QTEST_MAIN(TestViewAccessibility)
#include "test_viewaccessibility.moc"

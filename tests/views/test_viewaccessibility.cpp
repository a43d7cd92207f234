// What a screen reader announces when a status view appears: its name and description through QAccessible.
#include "views/countdown.h"
#include "views/show_tavbui.h"
#include "views/waitui.h"

#include "viewtestsupport.h"

#include <QAccessible>
#include <QScrollBar>
#include <QTableView>
#include <QTextEdit>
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
    void transactionRowsFromTheKeyboard();
    void tableNeverHasACurrentCell();
    void titleIsTheShownText_data();
    void titleIsTheShownText();
};

void TestViewAccessibility::announced_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("expected");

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
    QCOMPARE(children, QStringList({"请校验USBKey显示的交易信息.   按'OK'键继续或'C'键取消", "交易明细"}));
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
    // The line without a colon gives no row of its own; the last row says that one was not shown.
    QCOMPARE(rows, QStringList({"Payee: Li Na | ", "Amount: 100.00 | 重要", "Time: 12:30 | ",
                                "……无标签的行未显示: 1 | "}));
}

// The list of rows takes the focus; Up, Down, Home and End move between rows, each one focused in turn
// for screen readers, the table scrolling to show it; Escape still changes nothing. (Qt
// sends no accessibility events while no screen reader listens: what Orca hears is e2e_orca's part.)
void TestViewAccessibility::transactionRowsFromTheKeyboard()
{
    QByteArray rows;
    for (int i = 1; i <= 40; ++i)
        rows +=
            "Row " + QByteArray::number(i) + ":" + QByteArray::number(i * 10) + (i == 2 ? "black\n" : "\n");
    QVERIFY(viewtest::writeFixedFile("/tmp/keyInfo", rows));
    show_TAVBUI view;
    view.show();
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    auto* labels = view.findChild<QTableView*>("tableView_rows");
    QCOMPARE(QApplication::focusWidget(), labels);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(labels);
    QVERIFY(list);
    const auto rowShown = [list](int index) {
        QAccessibleInterface* row = list->child(index);
        return row->state().focused && !row->state().offscreen && list->rect().contains(row->rect().center());
    };

    // Up on the first row stays there.
    QTest::keyClick(labels, Qt::Key_Up);
    QVERIFY(rowShown(0));
    QTest::keyClick(labels, Qt::Key_Down);
    QTest::keyClick(labels, Qt::Key_Down);
    QVERIFY(rowShown(2));
    QVERIFY(!list->child(1)->state().focused);
    QCOMPARE(list->focusChild(), list->child(2));
    QCOMPARE(list->child(1)->text(QAccessible::Name), QString("Row 2: 20"));
    QCOMPARE(list->child(1)->text(QAccessible::Description), QString("重要"));

    QTest::keyClick(labels, Qt::Key_End);
    QVERIFY(rowShown(39));
    QVERIFY(labels->verticalScrollBar()->value() > 0);
    QTest::keyClick(labels, Qt::Key_Down);
    QCOMPARE(list->focusChild(), list->child(39));

    QTest::keyClick(labels, Qt::Key_Home);
    QVERIFY(rowShown(0));
    QCOMPARE(labels->verticalScrollBar()->value(), 0);

    QTest::keyClick(labels, Qt::Key_Escape);
    QVERIFY(view.isVisible());

    // Nothing that Tab reaches is unnamed; Tab and Backtab never leave the user away from the rows.
    for (QWidget* widget : view.findChildren<QWidget*>()) {
        if (widget->isVisibleTo(&view) && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)) {
            QAccessibleInterface* focusable = QAccessible::queryAccessibleInterface(widget);
            QVERIFY2(focusable && !focusable->text(QAccessible::Name).isEmpty(),
                     qPrintable(widget->objectName()));
        }
    }
    for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Tab}) {
        QTest::keyClick(QApplication::focusWidget(), key);
        QCOMPARE(QApplication::focusWidget(), labels);
    }
}

// Whatever the keyboard or the mouse does in the table, it never gets a current cell. A table tells
// screen readers of its current cell by its own numbering of cells, headers included, which is not the
// list of rows they are shown: with three rows the first cell is its child 4, which Qt 5 does not find
// (it warns on standard error) and Qt 6 reads as another row. (Qt sends those events only while a
// screen reader listens, which offscreen never does: e2e_orca hears the rows themselves.)
void TestViewAccessibility::tableNeverHasACurrentCell()
{
    QVERIFY(viewtest::writeFixedFile("/tmp/keyInfo", "Payee:Li Na\nAccount:6222\nAmount:100.00black\n"));
    show_TAVBUI view;
    view.show();
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    auto* table = view.findChild<QTableView*>("tableView_rows");
    QCOMPARE(QApplication::focusWidget(), table);
    const auto noCurrentCell = [table](const char* after) {
        const QModelIndex current = table->currentIndex();
        return current.isValid() ? QString("%1: the current cell is row %2, column %3")
                                       .arg(after)
                                       .arg(current.row())
                                       .arg(current.column())
                                 : QString();
    };
    QCOMPARE(noCurrentCell("focus on opening"), QString());
    const QPoint secondValue = table->visualRect(table->model()->index(1, 1)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, secondValue);
    QCOMPARE(noCurrentCell("a click"), QString());
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Left, Qt::Key_A, Qt::Key_Space, Qt::Key_End,
                        Qt::Key_Tab, Qt::Key_Backtab}) {
        QTest::keyClick(QApplication::focusWidget(), key);
        QCOMPARE(noCurrentCell(qPrintable(QKeySequence(key).toString())), QString());
    }
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, secondValue);
    QCOMPARE(noCurrentCell("a double click"), QString());
    // The row cursor still moves, and the list still names its row.
    QTest::keyClick(table, Qt::Key_Home);
    QTest::keyClick(table, Qt::Key_Down);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(table);
    QCOMPARE(list->focusChild(), list->child(1));
}

void TestViewAccessibility::titleIsTheShownText_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("title");

    QTest::newRow("transaction") << "transaction"
                                 << "请核对签名信息";
    QTest::newRow("press OK") << "press OK"
                              << "请在Vexkey自带按键上,按OK继续";
    QTest::newRow("wait") << "wait"
                          << "正在产生密钥对，请稍等... 请勿移除Vexkey！";
}

// What task bars and window switchers show: the view's text on one line, never the form's "Dialog".
void TestViewAccessibility::titleIsTheShownText()
{
    QFETCH(QString, view);
    QFETCH(QString, title);
    QCOMPARE(makeView(view)->windowTitle(), title);
}

QTEST_MAIN(TestViewAccessibility)
#include "test_viewaccessibility.moc"

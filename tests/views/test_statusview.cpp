// Widget tests of what the three status views share: only the close channel may end them.
#include "views/countdown.h"
#include "views/show_tavbui.h"
#include "views/waitui.h"

#include "viewtestsupport.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QtTest>

#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using tokenprompt::paths::kChannel;

namespace {

// Builds each status view behind the common StatusView pointer and puts it through the same two
// checks: a close request leaves it visible, and a channel path that is taken is reported by
// closeChannelError. The view is picked by the name in the data row, and a name that matches
// neither comparison gives a WaitUI. The fixed paths are shared by all views, so they are cleared
// before and after every row.
std::unique_ptr<StatusView> makeView(const QString& name)
{
    if (name == "countdown")
        return std::make_unique<countdown>();
    if (name == "show_TAVBUI")
        return std::make_unique<show_TAVBUI>();
    return std::make_unique<WaitUI>();
}

} // namespace

class TestStatusView : public QObject
{
    Q_OBJECT

private slots:
    void init() { viewtest::removeFixedPaths(); }
    // rmdir removes the directory that the channel test puts at the channel's path; on a path that
    // is absent or no directory it fails without effect.
    void cleanup()
    {
        ::rmdir(kChannel);
        viewtest::removeFixedPaths();
    }

    void views_data();
    void closeRequestKeepsTheViewOpen_data() { views_data(); }
    void closeRequestKeepsTheViewOpen();
    void channelThatCannotBeMadeIsReported_data() { views_data(); }
    void channelThatCannotBeMadeIsReported();
    void viewWithNothingToOperateTakesTheFocus_data();
    void viewWithNothingToOperateTakesTheFocus();
};

void TestStatusView::views_data()
{
    QTest::addColumn<QString>("view");
    QTest::newRow("press-OK prompt") << "countdown";
    QTest::newRow("transaction") << "show_TAVBUI";
    QTest::newRow("key-generation wait") << "WaitUI";
}

// A window manager's close button or Alt+F4 would otherwise hide the view and leave the process
// running with no window.
void TestStatusView::closeRequestKeepsTheViewOpen()
{
    QFETCH(QString, view);
    const std::unique_ptr<StatusView> window = makeView(view);
    QCOMPARE(window->closeChannelError(), 0);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // A QCloseEvent starts out accepted, so finding it not accepted proves that the view refused
    // it.
    QCloseEvent request;
    QApplication::sendEvent(window.get(), &request);
    QVERIFY(!request.isAccepted());
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
}

void TestStatusView::channelThatCannotBeMadeIsReported()
{
    QFETCH(QString, view);
    QCOMPARE(::mkdir(kChannel, 0755), 0);

    const std::unique_ptr<StatusView> window = makeView(view);
    QCOMPARE(window->closeChannelError(), EISDIR);
    struct stat st = {};
    // lstat does not follow links, so this shows that the directory itself is still in place.
    QCOMPARE(::lstat(kChannel, &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
}

void TestStatusView::viewWithNothingToOperateTakesTheFocus_data()
{
    QTest::addColumn<QString>("view");
    QTest::newRow("press-OK prompt") << "countdown";
    QTest::newRow("key-generation wait") << "WaitUI";
}

// A screen reader may pass over the window's activation (Orca does, after one of its own commands), but
// it speaks the focus (tests/e2e/test_orca.py hears it): the window itself takes the focus.
void TestStatusView::viewWithNothingToOperateTakesTheFocus()
{
    QFETCH(QString, view);
    const std::unique_ptr<StatusView> window = makeView(view);
    window->show();
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTRY_COMPARE(QApplication::focusWidget(), window.get());
    const QAccessible::State state = QAccessible::queryAccessibleInterface(window.get())->state();
    QVERIFY(state.focusable);
    QVERIFY(state.focused);
}

QTEST_MAIN(TestStatusView)
#include "test_statusview.moc"

// The notice box without a catalogue: built-in texts, buttons, keys and close requests.
#include "notice/mymessagebox.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// Found by object name, so renaming the button in the box makes this null, and callers use the
// result unchecked.
QPushButton* cancelButton(myMessageBox& box)
{
    return box.findChild<QPushButton*>("btn_msg_cancel");
}

QPushButton* okButton(myMessageBox& box)
{
    return box.findChild<QPushButton*>("btn_msg_ok");
}

// The visible caption is a child label's text, not the button's own. A missing label gives a
// marker text, so it cannot pass for the empty caption that constructorState() expects.
QString caption(QPushButton* button)
{
    const auto* label = button->findChild<QLabel*>();
    return label ? label->text() : QStringLiteral("<no caption>");
}

QString message(myMessageBox& box)
{
    return box.findChild<QLabel*>("lab_msg")->text();
}

// Runs the box modally and hands it to step once its event loop runs.
template <typename Step> int runWith(myMessageBox& box, Step step)
{
    // A step that leaves the box open ends the run with -1 rather than hanging the test.
    QTimer::singleShot(0, &box, [&box, step] {
        // Runs inside exec()'s event loop, while exec() below still blocks, so whatever the step
        // captured by reference is alive.
        step(box);
        // A step that already closed the box keeps its own result, as done(-1) is then skipped.
        if (box.isVisible())
            box.done(-1);
    });
    return box.exec();
}

} // namespace

class TestMyMessageBox : public QObject
{
    Q_OBJECT

private slots:
    void constructorState()
    {
        myMessageBox box;
        QCOMPARE(box.objectName(), QStringLiteral("myMessageBox"));
        QCOMPARE(box.size(), QSize(317, 183));
        // Equal minimum and maximum sizes pin the box to 317 x 183.
        QCOMPARE(box.minimumSize(), QSize(317, 183));
        QCOMPARE(box.maximumSize(), QSize(317, 183));
        QCOMPARE(box.windowTitle(), QStringLiteral("Dialog"));
        QCOMPARE(message(box), QStringLiteral("Warning"));
        // isHidden() tells whether the button itself was hidden; isVisible() would be false here
        // anyway, since the box is not shown.
        QVERIFY(!cancelButton(box)->isHidden());
        QVERIFY(!okButton(box)->isHidden());
        // Both caption labels exist from the start but stay empty until setWarnMode() fills them.
        QCOMPARE(caption(cancelButton(box)), QString());
        QCOMPARE(caption(okButton(box)), QString());
        QCOMPARE(okButton(box)->text(), QString());
        // Qt adds the title and system-menu hints that a close button needs.
        const Qt::WindowFlags hints = box.windowFlags() & ~Qt::WindowType_Mask;
        const Qt::WindowFlags set =
            Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint;
        QCOMPARE(int(hints & ~(Qt::WindowTitleHint | Qt::WindowSystemMenuHint)), int(set));
    }

    void buttonRow()
    {
        myMessageBox box;
        box.setWarnMode(2005);
        QCOMPARE(okButton(box)->geometry(), QRect(193, 130, 95, 40));
        // Code 2005 hides the cancel button, yet its place in the row stays as it is for two
        // buttons.
        QCOMPARE(cancelButton(box)->geometry(), QRect(35, 130, 95, 40));
        QCOMPARE(box.findChild<QLabel*>("lab_msg")->geometry(), QRect(10, 10, 291, 111));
        auto* okCaption = okButton(box)->findChild<QLabel*>();
        // Relative to the button, so the label covers all of its 95 x 40 area and receives the
        // mouse clicks first.
        QCOMPARE(okCaption->geometry(), QRect(0, 0, 95, 40));
        QVERIFY(okCaption->wordWrap());
    }

    void noticeTable_data()
    {
        // The values streamed into a row must match the column types exactly, hence the u suffix
        // on every code.
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cancelShown");
        QTest::addColumn<QString>("okCaption");

        const QString ok = QStringLiteral("OK");
        QTest::newRow("2001") << 2001u << "Successfully change the Vexkey password" << false << ok;
        QTest::newRow("2003") << 2003u
                              << "The password does not contain any combination of numbers and letters"
                              << false << ok;
        QTest::newRow("2005") << 2005u << "Error in confirming the Vexkey password entry" << false << ok;
        QTest::newRow("2006") << 2006u << "The old and new Vexkey passwords are the same" << false << ok;
        QTest::newRow("2007") << 2007u << "Vexkey password locked" << false << ok;
        QTest::newRow("2008") << 2008u << "Vexkey change passwd cancel" << false << ok;
        // The number falls as the code rises: 2014 - 2009 = 5 here and 2014 - 2013 = 1 in the next
        // row. 2014 itself would count 0 and has no text, as a later row checks.
        QTest::newRow("2009 counts 5") << 2009u << "Failure in verifying Vexkey password 5" << false << ok;
        QTest::newRow("2013 counts 1") << 2013u << "Failure in verifying Vexkey password 1" << false << ok;
        QTest::newRow("2015") << 2015u << "pin length error ,please input again" << false << ok;
        QTest::newRow("2016") << 2016u << "pin have some invalid characters ,please input again." << false
                              << ok;
        // The text of 2015, a comma and a hint with the allowed length, joined in one message.
        QTest::newRow("2017 composite")
            << 2017u << QStringLiteral("pin length error ,please input again,请输入6 - 20位Vexkey密码")
            << false << ok;
        QTest::newRow("2018") << 2018u
                              << "The new password must not contain a plus sign (+), please input again."
                              << false << ok;
        QTest::newRow("2019 keys set aside")
            << 2019u << QStringLiteral("窗口出现时输入的按键未输入，密码可能不完整，请重新输入密码") << false
            << ok;
        QTest::newRow("3000")
            << 3000u
            << "Vexkey name is too long, please re-enter within 30 characters in length Vexkey "
               "new name"
            << false << ok;
        // The one row with two buttons; its OK button reads "continue" instead of "OK".
        QTest::newRow("4001 asks to continue")
            << 4001u << "It will be deleted!\r\nPlease make sure you want to continue this operation" << true
            << "continue";
        QTest::newRow("6000") << 6000u << QStringLiteral("连接Vexkey异常，建议更换数据线或者更换电脑后尝试。")
                              << false << ok;
        QTest::newRow("6001") << 6001u << "please replugn..." << false << ok;
        QTest::newRow("7000") << 7000u << "Operation failed" << false << ok;
        QTest::newRow("8001") << 8001u << QStringLiteral("密码更新成功") << false << ok;
        QTest::newRow("8002") << 8002u << QStringLiteral("密码更新失败") << false << ok;
        // A code without a notice still gives a box that can be answered: empty message, OK button
        // only.
        QTest::newRow("2014 is not a notice") << 2014u << QString() << false << ok;
        QTest::newRow("unknown code") << 15u << QString() << false << ok;
    }

    void noticeTable()
    {
        QFETCH(uint, code);
        QFETCH(QString, text);
        QFETCH(bool, cancelShown);
        QFETCH(QString, okCaption);

        // A new box for each row, so no text or hidden button carries over from the row before.
        myMessageBox box;
        box.setWarnMode(code);
        QCOMPARE(box.windowTitle(), QStringLiteral("U Key"));
        QCOMPARE(message(box), text);
        QCOMPARE(!cancelButton(box)->isHidden(), cancelShown);
        QCOMPARE(caption(okButton(box)), okCaption);
        // The cancel caption is checked only where the button shows; single-button notices leave
        // it open.
        if (cancelShown)
            QCOMPARE(caption(cancelButton(box)), QStringLiteral("cancel"));
    }

    // One box may be given several codes, so setWarnMode() has to undo what the earlier code set:
    // here 4001 showed the cancel button and captioned OK "continue".
    void singleButtonNoticeAfterContinueNotice()
    {
        myMessageBox box;
        box.setWarnMode(4001);
        box.setWarnMode(2005);
        QVERIFY(cancelButton(box)->isHidden());
        QCOMPARE(caption(okButton(box)), QStringLiteral("OK"));
        QCOMPARE(message(box), QStringLiteral("Error in confirming the Vexkey password entry"));
    }

    void buttonsEndTheRunWithTheirResult()
    {
        myMessageBox box;
        box.setWarnMode(4001);
        // Cancel is 1 and OK is 0, the reverse of QDialog's Accepted (1) and Rejected (0), so
        // callers must not compare with those names. A click that failed to close the box would
        // give -1 from runWith().
        QCOMPARE(runWith(box, [](myMessageBox& b) { cancelButton(b)->click(); }), 1);
        QCOMPARE(runWith(box, [](myMessageBox& b) { okButton(b)->click(); }), 0);
    }

    void clickOnACaptionPressesItsButton()
    {
        myMessageBox box;
        box.setWarnMode(4001);
        const auto clickCaption = [](QPushButton* button) {
            // (47, 20) is the middle of the 95 x 40 label. The click goes to the label itself, so
            // the button reacts only if the label lets the mouse events through to its parent.
            QTest::mouseClick(button->findChild<QLabel*>(), Qt::LeftButton, {}, QPoint(47, 20));
        };
        QCOMPARE(runWith(box, [&](myMessageBox& b) { clickCaption(cancelButton(b)); }), 1);
        QCOMPARE(runWith(box, [&](myMessageBox& b) { clickCaption(okButton(b)); }), 0);
    }

    void escapeIsSwallowed()
    {
        myMessageBox box;
        box.setWarnMode(2013);
        bool stillVisible = false;
        const int result = runWith(box, [&stillVisible](myMessageBox& b) {
            QTest::keyClick(&b, Qt::Key_Escape);
            QTest::keyClick(&b, Qt::Key_Escape, Qt::ShiftModifier);
            // Noted before the OK click closes the box. The result alone could not tell the two
            // apart, because QDialog's usual answer to Escape is also 0.
            stillVisible = b.isVisible();
            okButton(b)->click();
        });
        QVERIFY(stillVisible);
        QCOMPARE(result, 0);
    }

    void returnPressesOk()
    {
        myMessageBox box;
        box.setWarnMode(2013);
        bool active = false;
        const int result = runWith(box, [&active](myMessageBox& b) {
            // The application has a focus widget only while one of its windows is active, so the
            // key press has to wait for that. The outcome is checked after the run, since a
            // QVERIFY in the lambda would leave only the lambda.
            active = QTest::qWaitForWindowActive(&b);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QVERIFY(active);
        // The focus widget gets the key, so 0 shows that Return reached OK; an ignored key would
        // end the run with -1.
        QCOMPARE(result, 0);
    }

    // Closing the window counts as cancelling, with 1 instead of QDialog's usual 0, even for a
    // notice such as 2005 whose cancel button is hidden.
    void closeRequestEndsWithCancelResult()
    {
        myMessageBox box;
        box.setWarnMode(2005);
        QCOMPARE(runWith(box, [](myMessageBox& b) { b.close(); }), 1);
        QVERIFY(!box.isVisible());
    }

    void captionLabelsGoWithTheBox()
    {
        // On the heap, so the test decides when the box dies and can look at the label afterwards.
        auto* box = new myMessageBox;
        QPointer<QLabel> okCaption = okButton(*box)->findChild<QLabel*>();
        // Without this check a label that was never found would pass the last test too, as its
        // pointer is null from the start.
        QVERIFY(okCaption);
        delete box;
        QVERIFY(!okCaption);
    }
};

// Supplies a main() that creates the QApplication before any test builds a widget.
QTEST_MAIN(TestMyMessageBox)
#include "test_mymessagebox.moc"

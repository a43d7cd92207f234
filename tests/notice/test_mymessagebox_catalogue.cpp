// The notice box with catalogue texts, hostile ones included: nothing may overrun a buffer or read an
// argument that is not there.
#include "multilang/multilang.h"
#include "notice/mymessagebox.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

QString message(myMessageBox& box)
{
    return box.findChild<QLabel*>("lab_msg")->text();
}

// The caption is read from the label inside the named button. Neither lookup is checked for null,
// so both object names must match those in the box.
QString caption(myMessageBox& box, const char* button)
{
    return box.findChild<QPushButton*>(button)->findChild<QLabel*>()->text();
}

// 3000 three-byte characters: longer than the 2047 bytes the message can hold.
const QString kLongText = QString(3000, QChar(0x5BC6));

} // namespace

// The catalogue is loaded into state shared by the whole process, not into a box. Qt Test runs the
// slots in the order of their declaration, so every test before the last sees the catalogue of
// initTestCase(), and a test that loads another one belongs at the end.
class TestMyMessageBoxCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // As the rows below show, 30071 is the window title and 30019 the OK caption. The messages
        // are 30041 for 2001, 30039 for 2007, 30040 for the counting notices, 20006 for 2015,
        // 20005 for 2016, 33035 for the second half of 2017 and 31006 for 4001.
        const QByteArray catalogue = "[settings]\n"
                                     "CodePage=2052\n"
                                     "Language=Chinese\n"
                                     "[strings]\n"
                                     "30071=令牌\n"
                                     "30019=好\n"
                                     "30041=" +
                                     kLongText.toUtf8() +
                                     "\n"
                                     "30040=%s%s%s%n\n"
                                     "20005=100%% sure\n"
                                     "20006=bad %d length\n"
                                     "33035=第%d到%d位，共%d\n"
                                     "30039=已锁定\n"
                                     "31006=\n";
        QVERIFY(ostra::ml_loadData(catalogue.constData()));
    }

    void textsComeFromTheCatalogue_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("text");

        QTest::newRow("copy") << 2007u << QStringLiteral("已锁定");
        QTest::newRow("an empty catalogue text stays empty") << 4001u << QString();
        // Even a text that takes no argument passes through the formatter, so a literal percent
        // sign must be doubled in the catalogue.
        QTest::newRow("format collapses %%") << 2016u << QStringLiteral("100% sure");
        QTest::newRow("fixed texts ignore the catalogue") << 6001u << QStringLiteral("please replugn...");
        QTest::newRow("2008 does not borrow the text of 2007")
            << 2008u << QStringLiteral("Vexkey change passwd cancel");
        // The notice has one number to offer, whereas %s would read a pointer and %n would write
        // through one. The built-in text appears instead, with its count intact: 2014 - 2011 = 3.
        QTest::newRow("count template with other conversions falls back")
            << 2011u << QStringLiteral("Failure in verifying Vexkey password 3");
        QTest::newRow("format template needing an argument falls back")
            << 2015u << QStringLiteral("pin length error ,please input again");
        // The first half asks for a number although none is passed, and the second asks for three
        // where the built-in sentence shows two.
        QTest::newRow("composite: each half falls back on its own")
            << 2017u << QStringLiteral("pin length error ,please input again,请输入6 - 20位Vexkey密码");
    }

    void textsComeFromTheCatalogue()
    {
        QFETCH(uint, code);
        QFETCH(QString, text);
        myMessageBox box;
        box.setWarnMode(code);
        QCOMPARE(message(box), text);
        QCOMPARE(box.windowTitle(), QStringLiteral("令牌"));
        // The catalogue's OK caption does not reach 4001, which keeps the built-in "continue".
        QCOMPARE(caption(box, "btn_msg_ok"),
                 code == 4001 ? QStringLiteral("continue") : QStringLiteral("好"));
    }

    void overlongTextIsCutAtACharacter()
    {
        myMessageBox box;
        box.setWarnMode(2001);
        const QString shown = message(box);
        QVERIFY(shown.toUtf8().size() <= 2047);
        // 2047 / 3 is 682 characters, or 2046 bytes. A 683rd would need 2049, and cutting at
        // exactly 2047 would leave one stray byte of it in the label.
        QCOMPARE(shown, kLongText.left(2047 / 3));
    }

    // Last, as it loads a catalogue of its own: templates whose width would keep printf busy for
    // seconds are refused like any unusable template, so the box shows its default at once.
    void hugeWidthTemplatesFallBack()
    {
        // The number of conversions is right this time, one for the count and two for the limits,
        // so only the huge width or precision can be the reason for refusing these templates.
        QVERIFY(ostra::ml_loadData("[settings]\n"
                                   "CodePage=2052\n"
                                   "Language=Chinese\n"
                                   "[strings]\n"
                                   "30040=%2147483647d\n"
                                   "33035=%d - %.2147483647d\n"));
        myMessageBox box;
        box.setWarnMode(2009);
        QCOMPARE(message(box), QStringLiteral("Failure in verifying Vexkey password 5"));
        box.setWarnMode(2017);
        QCOMPARE(message(box),
                 QStringLiteral("pin length error ,please input again,请输入6 - 20位Vexkey密码"));
    }
};

// This is a program of its own, since the tests of the built-in texts need a process in which no
// catalogue has been loaded.
QTEST_MAIN(TestMyMessageBoxCatalogue)
#include "test_mymessagebox_catalogue.moc"

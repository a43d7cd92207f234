// The mode table and the reading of the numeric arguments.
#include "launcher/modetable.h"

#include <tokenprompt/client.h>

#include <QtTest>

#include <iterator>

using tokenprompt::Window;
// Checks how a numeric argument is read and how a mode number leads to a window, a notice and
// window flags. Each _data slot supplies the rows for the slot of the same name, and Window is
// declared a metatype so that it can be a column. The notice and flag lookups may give no value;
// the tests turn that into -1, so one int column covers both outcomes.
Q_DECLARE_METATYPE(Window)

class TestModeTable : public QObject
{
    Q_OBJECT

private slots:
    void arguments_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("value");

        QTest::newRow("plain") << QByteArray("17") << 17;
        QTest::newRow("negative") << QByteArray("-3") << -3;
        // Together these rows fix the reading rule: skip leading blanks, take an optional sign,
        // stop at the first character that is no digit, and give 0 when no digit was found.
        QTest::newRow("leading blank") << QByteArray(" 10") << 10;
        QTest::newRow("letters after the digits") << QByteArray("10x") << 10;
        QTest::newRow("no digits") << QByteArray("abc") << 0;
        QTest::newRow("empty") << QByteArray("") << 0;
        QTest::newRow("plus sign") << QByteArray("+14") << 14;
        // 4294967297 is 2^32 + 1, so keeping the low 32 bits leaves 1.
        QTest::newRow("low 32 bits") << QByteArray("4294967297") << 1;
        // 2147483648 is 2^31, which sets only the sign bit of an int and so reads as the smallest
        // one. That value is written as a subtraction because 2147483648 itself does not fit an
        // int literal.
        QTest::newRow("wraps to negative") << QByteArray("2147483648") << -2147483647 - 1;
    }

    void arguments()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, value);
        QCOMPARE(tokenprompt::readIntArgument(text.constData()), value);
    }

    void modes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<Window>("window");
        QTest::addColumn<int>("notice"); // -1: the box as its constructor leaves it

        QTest::newRow("0") << 0 << Window::Notice << 2007;
        // These notices count down as the mode goes up: mode 1 gives 2013 and mode 5 gives 2009.
        for (int mode = 1; mode <= 5; ++mode)
            QTest::addRow("%d", mode) << mode << Window::Notice << 2014 - mode;
        QTest::newRow("6") << 6 << Window::Notice << 6000;
        QTest::newRow("7") << 7 << Window::Notice << 2015;
        QTest::newRow("8") << 8 << Window::Notice << 2016;
        QTest::newRow("9") << 9 << Window::VerifyPin << -1;
        QTest::newRow("10") << 10 << Window::SetPin << -1;
        QTest::newRow("11") << 11 << Window::PressOkPrompt << -1;
        QTest::newRow("12") << 12 << Window::Notice << 6001;
        QTest::newRow("13") << 13 << Window::Transaction << -1;
        QTest::newRow("14") << 14 << Window::ChangePin << -1;
        // A mode without an entry still leads to the notice box, but with no notice chosen; -1 and
        // 2009 below behave alike.
        QTest::newRow("15") << 15 << Window::Notice << -1;
        QTest::newRow("2057") << 2057 << Window::KeyGenerationWait << -1;
        QTest::newRow("2058") << 2058 << Window::FileChooser << -1;
        QTest::newRow("8001") << 8001 << Window::Notice << 8001;
        QTest::newRow("8002") << 8002 << Window::Notice << 8002;
        QTest::newRow("2009 is a mode, not a notice") << 2009 << Window::Notice << -1;
        QTest::newRow("-1") << -1 << Window::Notice << -1;
    }

    void modes()
    {
        QFETCH(int, mode);
        QFETCH(Window, window);
        QFETCH(int, notice);
        QCOMPARE(tokenprompt::windowForMode(mode), window);
        const auto shown = tokenprompt::noticeForMode(mode);
        // For any window but the notice box the lookup has to give no value, whatever the row's
        // notice column says.
        QCOMPARE(shown ? static_cast<int>(*shown) : -1, window == Window::Notice ? notice : -1);
    }

    // The client library's names for the notice codes (tokenprompt/client.h) are the table's notices.
    void clientNoticeCodes()
    {
        const int named[] = {
            TP_NOTICE_PIN_LOCKED,        TP_NOTICE_PIN_WRONG(1),     TP_NOTICE_PIN_WRONG(5),
            TP_NOTICE_CONNECTION_FAILED, TP_NOTICE_PIN_LENGTH_WRONG, TP_NOTICE_PIN_CHARACTERS_INVALID,
            TP_NOTICE_PLUG_IN_AGAIN,     TP_NOTICE_PIN_UPDATED,      TP_NOTICE_PIN_UPDATE_FAILED};
        for (int code : named) {
            QCOMPARE(tokenprompt::windowForMode(code), Window::Notice);
            QVERIFY2(tokenprompt::noticeForMode(code).has_value(), qPrintable(QString::number(code)));
        }
        // Every notice of the table has its name: the codes with a notice are exactly these and 2 to 4.
        int withNotice = 0;
        for (int code = -1; code <= 9000; ++code)
            withNotice += tokenprompt::noticeForMode(code).has_value();
        QCOMPARE(withNotice, int(std::size(named)) + 3);
    }

    // The flags each window is shown with: a title bar only where the window names itself to the user
    // (verify PIN, the transaction), a close button only on the notice box, none with minimise or
    // maximise buttons, all above the caller's windows.
    void windowFlags_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("flags"); // -1: the program sets none

        // CustomizeWindowHint switches off the default title bar hints, so a window gets just the
        // ones added here.
        const Qt::WindowFlags bare = Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint;
        const int titled = static_cast<int>(bare | Qt::WindowTitleHint);
        QTest::newRow("verify PIN") << 9 << titled;
        QTest::newRow("set PIN") << 10 << static_cast<int>(bare);
        QTest::newRow("change PIN") << 14 << static_cast<int>(bare);
        QTest::newRow("press OK prompt") << 11 << static_cast<int>(bare);
        QTest::newRow("transaction") << 13 << titled;
        QTest::newRow("key generation wait") << 2057 << static_cast<int>(bare);
        // Mode 3 can stand for the other notice modes, because windowFlagsFor is given only the
        // window and not the mode.
        QTest::newRow("notice") << 3 << static_cast<int>(bare | Qt::WindowCloseButtonHint);
        QTest::newRow("file chooser") << 2058 << -1;
    }

    void windowFlags()
    {
        QFETCH(int, mode);
        QFETCH(int, flags);
        const auto given = tokenprompt::windowFlagsFor(tokenprompt::windowForMode(mode));
        QCOMPARE(given ? static_cast<int>(*given) : -1, flags);
    }
};

QTEST_MAIN(TestModeTable)
#include "test_modetable.moc"

// Fixtures of the PIN dialog tests: a reply FIFO reader, a notice-box handler, a guard against early exit.
#pragma once

#include "notice/mymessagebox.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QInputMethodQueryEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace pintest {

// The middleware's end of a reply channel: the FIFO, held open for reading, removed at the end.
class ReplyReader
{
public:
    explicit ReplyReader(int requestId)
        : m_path(QByteArray("/tmp/Q5200MERAN_") + QByteArray::number(requestId))
    {
        ::unlink(m_path.constData());
        if (::mkfifo(m_path.constData(), 0600) == 0)
            m_fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK);
    }
    ~ReplyReader()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        ::unlink(m_path.constData());
    }
    ReplyReader(const ReplyReader&) = delete;
    ReplyReader& operator=(const ReplyReader&) = delete;

    bool isReady() const { return m_fd >= 0; }

    // True once no writer holds the channel: what a middleware reading to end of file takes for the end
    // of the answer. Call it after read(), when nothing is left to read.
    bool seesEndOfFile()
    {
        char byte;
        return ::read(m_fd, &byte, 1) == 0;
    }

    // Everything written since the last call.
    QByteArray read()
    {
        QByteArray received;
        char chunk[256];
        ssize_t n;
        while ((n = ::read(m_fd, chunk, sizeof chunk)) > 0)
            received.append(chunk, static_cast<int>(n));
        return received;
    }

private:
    QByteArray m_path;
    int m_fd = -1;
};

// Answers every notice box that a dialog runs modally: notes its message and presses its OK button.
class NoticeHandler : public QObject
{
public:
    NoticeHandler()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { dismissVisibleNotices(); });
        m_timer.start(10);
    }

    const QStringList& messages() const { return m_messages; }
    // Runs while each notice shows, before it is dismissed: to look at the dialog behind it.
    void whileShown(std::function<void()> look) { m_look = std::move(look); }

private:
    void dismissVisibleNotices()
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<myMessageBox*>(window);
            if (!box || !box->isVisible())
                continue;
            auto* message = box->findChild<QLabel*>("lab_msg");
            m_messages << (message ? message->text() : QString());
            if (m_look)
                m_look();
            box->findChild<QPushButton*>("btn_msg_ok")->click();
        }
    }

    QTimer m_timer;
    QStringList m_messages;
    std::function<void()> m_look;
};

// Types text as key presses, one per character with the character as the key's text, as a keyboard
// layout of any script delivers it (QTest::keyClicks gives characters outside Latin-1 no text).
inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() <= 0xFF)
            QTest::keyClick(widget, static_cast<char>(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

inline int openDescriptorCount()
{
    return static_cast<int>(
        QDir("/proc/self/fd").entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

// The dialogs end the process with exit(0) when they answer; a test run that ends that way must fail,
// not pass silently.
inline bool& finished()
{
    static bool value = false;
    return value;
}

inline void failIfEndedEarly()
{
    if (!finished()) {
        std::fputs("FAIL! the code under test ended the process before the tests finished\n", stderr);
        std::_Exit(1);
    }
}

template <typename TestObject> int runGuarded(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::atexit(failIfEndedEarly);
    TestObject test;
    const int result = QTest::qExec(&test, argc, argv);
    finished() = true;
    return result;
}

// A PIN field keeps input methods out, whatever Qt version: no input method is enabled for it nor told
// its text (Qt 6's line edit answers both even with WA_InputMethodEnabled off), and its hints mark it
// as sensitive hidden text.
inline void verifyNoInputMethod(QLineEdit* field)
{
    const QString before = field->text();
    field->setText(QStringLiteral("s3cret"));
    QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImSurroundingText | Qt::ImCurrentSelection |
                                 Qt::ImTextBeforeCursor | Qt::ImHints);
    QCoreApplication::sendEvent(field, &query);
    field->setText(before);

    QVERIFY(!field->testAttribute(Qt::WA_InputMethodEnabled));
    QVERIFY(!query.value(Qt::ImEnabled).toBool());
    for (Qt::InputMethodQuery text : {Qt::ImSurroundingText, Qt::ImCurrentSelection, Qt::ImTextBeforeCursor})
        QVERIFY(!query.value(text).toString().contains(QStringLiteral("s3cret")));
    const auto hints = Qt::InputMethodHints(query.value(Qt::ImHints).toInt());
    QVERIFY(hints.testFlag(Qt::ImhSensitiveData));
    QVERIFY(hints.testFlag(Qt::ImhHiddenText));
    QVERIFY(hints.testFlag(Qt::ImhNoPredictiveText));
}

} // namespace pintest

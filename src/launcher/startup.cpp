// Process set-up around the application object: signals, privacy of PIN processes, a missing display.
#include "launcher/startup.h"

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace tokenprompt {
namespace {

// One message that Qt gave while the application object was being made.
struct HeldMessage
{
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

QVector<HeldMessage>& heldMessages()
{
    static QVector<HeldMessage> messages;
    return messages;
}

// Qt may start threads of its own (such as the X event reader) while the application object is made.
std::mutex& heldMessagesLock()
{
    static std::mutex lock;
    return lock;
}

// Qt ends with a fatal message when no platform plugin could be started, which in practice means that
// the display cannot be opened. Its own lines (and the abort with a core file) would only puzzle the
// user; one line says what is wrong.
void holdStartUpMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        (void)std::fputs("tokenprompt: cannot open the display\n", stderr); // the status tells as well
        std::_Exit(1);
    }
    const std::lock_guard<std::mutex> guard(heldMessagesLock());
    heldMessages().append({type, context.file, context.line, context.function, context.category, text});
}

const char* orNull(const QByteArray& bytes)
{
    return bytes.isNull() ? nullptr : bytes.constData();
}

// Through whatever handler is installed now, as if they had just been given.
void passOnHeldMessages()
{
    const std::lock_guard<std::mutex> guard(heldMessagesLock());
    for (const HeldMessage& held : heldMessages()) {
        const QMessageLogContext context(orNull(held.file), held.line, orNull(held.function),
                                         orNull(held.category));
        qt_message_output(held.type, context, held.text);
    }
    heldMessages().clear();
}

} // namespace

void ignoreBrokenPipes()
{
    (void)std::signal(SIGPIPE, SIG_IGN); // cannot fail for a valid signal and handler
}

void makeProcessPrivate()
{
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // The hard limit too, so that nothing in the process can raise it again.
    const struct rlimit noCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
}

std::unique_ptr<QApplication> createApplication(char* programName)
{
    // QApplication keeps references to both for its whole life.
    static int argc = 1;
    static char* argv[] = {programName, nullptr};

    const QtMessageHandler previous = qInstallMessageHandler(holdStartUpMessage);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    passOnHeldMessages();
    return app;
}

} // namespace tokenprompt

// Process set-up around the application object: signals, privacy of PIN processes, a missing display.
#include "launcher/startup.h"

#include "launcher/runtimedir.h"

#include <QByteArray>
#include <QTimer>
#include <QVector>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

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
        removePrivateRuntimeDir();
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

bool openClosedStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number: fd itself, since those below it are open by now.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened < 0)
            return false;
        if (opened != fd) { // only where another thread opened one meanwhile, which none does yet
            const bool moved = ::dup2(opened, fd) == fd;
            ::close(opened);
            if (!moved)
                return false;
        }
    }
    return true;
}

void raiseDescriptorLimit()
{
    constexpr rlim_t kCap = 4096;
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const rlim_t wanted = std::min(limit.rlim_max, kCap); // a hard limit may be RLIM_INFINITY
    if (limit.rlim_cur >= wanted)
        return;
    limit.rlim_cur = wanted;
    // Cannot fail within the hard limit; the free-descriptor check that follows tells in any case.
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

void ignoreBrokenPipes()
{
    (void)std::signal(SIGPIPE, SIG_IGN); // cannot fail for a valid signal and handler
}

bool haveFreeDescriptors(int wanted)
{
    std::vector<int> probes;
    while (static_cast<int>(probes.size()) < wanted) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            break;
        probes.push_back(fd);
    }
    const bool enough = static_cast<int>(probes.size()) == wanted;
    for (const int fd : probes)
        ::close(fd);
    return enough;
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

void forgetActivationTokensOnceShown()
{
    // Runs in the first window's event loop, which starts once the window is shown and has asked to
    // be activated.
    QTimer::singleShot(0, [] {
        qunsetenv("XDG_ACTIVATION_TOKEN");
        qunsetenv("DESKTOP_STARTUP_ID");
    });
}

} // namespace tokenprompt

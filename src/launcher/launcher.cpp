// Shows the one window of a mode code and decides how the process ends.
#include "launcher/launcher.h"

#include "channel/pinkey.h"
#include "channel/pintexts.h"
#include "channel/privatechannel.h"
#include "launcher/controlwatcher.h"
#include "launcher/filechooser.h"
#include "launcher/modetable.h"
#include "launcher/placement.h"
#include "launcher/readysignal.h"
#include "launcher/startup.h"
#include "multilang/wxmultilang.h"
#include "notice/mymessagebox.h"
#include "pin/callertexts.h"
#include "pin/pindialog.h"
#include "pin/verifypin.h"
#include "platform/paths.h"
#include "tokenprompt_config.h"
#include "views/countdown.h"
#include "views/show_tavbui.h"
#include "views/waitui.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace tokenprompt {
namespace {

constexpr unsigned kCodePage = 2052;

// Gives the window the flags of its kind in the mode table and centres it, before it is shown.
void place(QWidget* window, Window kind)
{
    window->setWindowFlags(*windowFlagsFor(kind));
    centreOnPointerScreen(window);
}

// A PIN dialog without the key could only answer with ciphertext the middleware cannot read.
bool loadPinKey()
{
    std::string problem;
    if (PinKey::load(config::kKeyFile, &problem))
        return true;
    // Diagnostics on standard error: when they cannot be written, the exit status still tells.
    (void)std::fprintf(stderr, "tokenprompt: %s\n", problem.c_str());
    return false;
}

// A PIN dialog's texts and language from the text descriptor, when the middleware passed one; the
// language's catalogue is loaded before any window takes a text. False, with one line on standard
// error, when they cannot be used: the dialog is not shown.
bool takeCallerTexts(CallerTexts* texts, unsigned* codePage)
{
    const int textFd = privateChannel().textFd;
    if (textFd < 0)
        return true;
    PinTexts given;
    std::string problem;
    if (!readPinTexts(textFd, &given, &problem)) {
        (void)std::fprintf(stderr, "tokenprompt: %s: %s\n", kTextFdVariable, problem.c_str());
        return false;
    }
    // Digits only, and at most five of them: the file name it forms names a catalogue, nothing else.
    if (given.codePage != 0) {
        if (!wx_ml_setCodePage(given.codePage)) {
            (void)std::fprintf(stderr, "tokenprompt: %s: language %lu: no such catalogue\n", kTextFdVariable,
                               given.codePage);
            return false;
        }
        *codePage = static_cast<unsigned>(given.codePage);
    }
    texts->prompt = QString::fromUtf8(given.prompt.data(), static_cast<int>(given.prompt.size()));
    texts->error = QString::fromUtf8(given.error.data(), static_cast<int>(given.error.size()));
    return true;
}

// With a control descriptor, "close" or its end of file ends the window the way onClose says; the
// status views' own listener watches it for them.
std::unique_ptr<ControlWatcher> watchControl(std::function<void()> onClose)
{
    const int controlFd = privateChannel().controlFd;
    return controlFd >= 0 ? std::make_unique<ControlWatcher>(controlFd, std::move(onClose)) : nullptr;
}

// A PIN dialog ends the process itself once it has answered. Should its modal run end without that, no
// window is left to answer, so the process ends rather than idle.
int runPinDialog(Window window, int requestId, int mode)
{
    // Before the key is read: neither it nor a typed PIN may end up in a core file or another process.
    makeProcessPrivate();
    if (!loadPinKey())
        return 1;
    CallerTexts texts;
    unsigned codePage = kCodePage;
    if (!takeCallerTexts(&texts, &codePage))
        return 1;
    // "close" from the middleware answers as Cancel does: "close" on the reply channel, status 0.
    if (window == Window::VerifyPin) {
        VerifyPin dialog(requestId, nullptr);
        dialog.setCallerTexts(texts);
        const auto watcher = watchControl([&dialog] { dialog.reject(); });
        place(&dialog, window);
        dialog.exec();
        return 0;
    }
    PinDialog dialog(nullptr);
    const auto watcher = watchControl([&dialog] { dialog.reject(); });
    dialog.tabFuncSelect(static_cast<unsigned>(requestId), static_cast<unsigned>(mode), codePage);
    dialog.setCallerTexts(texts);
    place(&dialog, window);
    dialog.setFocus1();
    dialog.exec();
    return 0;
}

// Status views stay until the middleware writes "close"; their listener then ends the process. They
// live on the heap until the process ends. A view whose close channel could not be made is never
// shown: nothing could end it.
int runStatusView(StatusView* view, Window window)
{
    if (view->closeChannelError() != 0) {
        const bool onControl = privateChannel().controlFd >= 0;
        (void)std::fprintf(stderr, "tokenprompt: %s %s: %s\n", onControl ? "control" : "close channel",
                           onControl ? kControlFdVariable : paths::kChannel,
                           view->closeChannelProblem().c_str());
        delete view;
        return 1;
    }
    place(view, window);
    view->exec();
    return QApplication::exec();
}

int runNotice(int mode)
{
    auto* box = new myMessageBox(nullptr);
    const auto watcher = watchControl([box] { box->reject(); });
    if (const auto notice = noticeForMode(mode))
        box->setWarnMode(*notice);
    place(box, Window::Notice);
    box->exec();
    return 0;
}

} // namespace

int runMode(int requestId, int mode)
{
    const Window window = windowForMode(mode);
    // Before any window is built: a status view that cannot listen never shows, so never says ready.
    ReadySignal::installWhenWanted();
    forgetActivationTokensOnceShown();
    switch (window) {
    case Window::SetPin:
    case Window::ChangePin:
    case Window::VerifyPin:
        return runPinDialog(window, requestId, mode);
    case Window::PressOkPrompt:
        return runStatusView(new countdown(nullptr), window);
    case Window::Transaction:
        return runStatusView(new show_TAVBUI(nullptr), window);
    case Window::KeyGenerationWait:
        return runStatusView(new WaitUI(nullptr), window);
    case Window::FileChooser: {
        // Qt's dialog may be one of the desktop's own: ending the process is the one way to end it.
        const auto watcher = watchControl([] { std::exit(255); });
        return runFileChooser();
    }
    case Window::Notice:
        return runNotice(mode);
    }
    return 0;
}

} // namespace tokenprompt

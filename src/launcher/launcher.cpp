// Shows the one window of a mode code and decides how the process ends.
#include "launcher/launcher.h"

#include "channel/pinkey.h"
#include "launcher/filechooser.h"
#include "launcher/modetable.h"
#include "launcher/startup.h"
#include "notice/mymessagebox.h"
#include "pin/pindialog.h"
#include "pin/verifypin.h"
#include "platform/paths.h"
#include "tokenprompt_config.h"
#include "views/countdown.h"
#include "views/show_tavbui.h"
#include "views/waitui.h"

#include <QApplication>
#include <QScreen>

#include <cstdio>
#include <string>

namespace tokenprompt {
namespace {

constexpr unsigned kCodePage = 2052;

// Integer division on the whole virtual desktop (all screens together), before the window is shown.
void centre(QWidget* window)
{
    QRect desktop;
    for (const QScreen* screen : QGuiApplication::screens())
        desktop |= screen->geometry();
    window->move((desktop.width() - window->width()) / 2, (desktop.height() - window->height()) / 2);
}

// Gives the window the flags of its kind in the mode table and centres it, before it is shown.
void place(QWidget* window, Window kind)
{
    window->setWindowFlags(*windowFlagsFor(kind));
    centre(window);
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

// A PIN dialog ends the process itself once it has answered. Should its modal run end without that, no
// window is left to answer, so the process ends rather than idle.
int runPinDialog(Window window, int requestId, int mode)
{
    // Before the key is read: neither it nor a typed PIN may end up in a core file or another process.
    makeProcessPrivate();
    if (!loadPinKey())
        return 1;
    if (window == Window::VerifyPin) {
        VerifyPin dialog(requestId, nullptr);
        place(&dialog, window);
        dialog.exec();
        return 0;
    }
    PinDialog dialog(nullptr);
    dialog.tabFuncSelect(static_cast<unsigned>(requestId), static_cast<unsigned>(mode), kCodePage);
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
        (void)std::fprintf(stderr, "tokenprompt: close channel %s: %s\n", paths::kChannel,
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
    case Window::FileChooser:
        return runFileChooser();
    case Window::Notice:
        return runNotice(mode);
    }
    return 0;
}

} // namespace tokenprompt

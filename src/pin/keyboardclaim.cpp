// Holds the keyboard for a PIN dialog while it shows and nothing stands over it, and says so when it
// cannot: a PIN typed while another application has the keyboard would go there, in clear.
#include "pin/keyboardclaim.h"

#include "multilang/qtcatalogue.h"
#include "platform/keyboardgrab.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace tokenprompt {

namespace {

// A grab is refused until the window is viewable, which takes a few tens of milliseconds after it is
// shown; one that is still refused after this long is held by another client (a menu, a screen lock,
// another password prompt).
constexpr int kViewableWithinMs = 500;
constexpr int kRetryMs = 50;
// Once refused, the claim is tried again at this pace for as long as the dialog shows.
constexpr int kRetryRefusedMs = 250;

} // namespace

KeyboardClaim::KeyboardClaim(QDialog* dialog, Tell tell)
    : QObject(dialog), m_dialog(dialog), m_tell(std::move(tell))
{
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &KeyboardClaim::claim);
    m_activation.setSingleShot(true);
    m_activation.setInterval(kViewableWithinMs);
    connect(&m_activation, &QTimer::timeout, this, [this] {
        if (m_dialog->isVisible() && !m_dialog->isActiveWindow() && !m_refusalShown)
            sayRefused();
    });
    dialog->installEventFilter(this);
}

bool KeyboardClaim::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_dialog) {
        if (event->type() == QEvent::Expose)
            exposed(static_cast<QWindow*>(watched)->isExposed());
        return false;
    }
    switch (event->type()) {
    case QEvent::Show:
        watchWindow();
        // The window manager may refuse the activation: the grab brings the keys all the same. Elsewhere
        // the compositor stacks windows itself, and Qt only warns that it cannot raise one.
        if (keyboardCanBeHeld())
            m_dialog->raise();
        m_dialog->activateWindow();
        m_since.start();
        m_retry.setInterval(kRetryMs);
        m_retry.start();
        claim();
        if (!keyboardCanBeHeld())
            m_activation.start();
        break;
    case QEvent::WindowUnblocked:
        // A notice over the dialog took the keys for itself; they come back when it goes.
        m_blocked = false;
        m_retry.start();
        claim();
        break;
    case QEvent::WindowActivate:
        // Where the keyboard cannot be held, the compositor giving the dialog its keys is all there is.
        // The wait for the activation runs on: a window that loses its keys again at once (another
        // application takes them back) is not active when it ends.
        if (!keyboardCanBeHeld()) {
            if (m_refusalShown)
                takeBack();
            break;
        }
        if (!m_held)
            claim();
        break;
    case QEvent::MouseButtonPress:
        if (!m_held)
            claim();
        break;
    case QEvent::WindowBlocked:
        m_blocked = true;
        release();
        break;
    case QEvent::Hide:
        m_activation.stop();
        release();
        break;
    default:
        break;
    }
    return false;
}

void KeyboardClaim::watchWindow()
{
    QWindow* window = m_dialog->windowHandle();
    if (window && window != m_window) {
        m_window = window;
        window->installEventFilter(this);
    }
}

void KeyboardClaim::exposed(bool isExposed)
{
    // Every repaint is an exposure too: only a change of the map state counts.
    if (isExposed == m_exposed)
        return;
    m_exposed = isExposed;
    if (!isExposed) {
        // Unmapped (another desktop, minimised, withdrawn): the X server has dropped the grab with it.
        m_retry.stop();
        if (m_held) {
            m_held = false;
            releaseKeyboard(m_window);
        }
        return;
    }
    emit mapped();
    if (m_held)
        return;
    // Mapped again: claimed afresh, as when first shown.
    m_since.start();
    m_retry.setInterval(m_refusalShown ? kRetryRefusedMs : kRetryMs);
    m_retry.start();
    claim();
}

void KeyboardClaim::claim()
{
    if (m_held || m_blocked || !m_dialog->isVisible() || m_dialog->windowHandle() == nullptr)
        return;
    switch (holdKeyboard(m_dialog->windowHandle())) {
    case KeyboardHold::Held:
        m_held = true;
        m_retry.stop();
        if (m_refusalShown)
            takeBack();
        break;
    case KeyboardHold::NotPossible:
        m_retry.stop();
        break;
    case KeyboardHold::Refused:
        if (!m_refusalShown && m_since.elapsed() >= kViewableWithinMs)
            sayRefused();
        break;
    }
}

void KeyboardClaim::sayRefused()
{
    m_refusalShown = true;
    m_retry.setInterval(kRetryRefusedMs);
    // No focus frame or caret: the dialog must not look as if it took the keys.
    m_focus = m_dialog->focusWidget();
    if (m_focus)
        m_focus->clearFocus();
    m_tell(catalogueText(30112, "此窗口未获得键盘，请先点击此窗口再输入密码"));
    // The task bar or the compositor marks the window: on Wayland the only way to point the user at it.
    QApplication::alert(m_dialog);
}

void KeyboardClaim::takeBack()
{
    m_refusalShown = false;
    m_tell(QString());
    if (m_focus)
        m_focus->setFocus(Qt::OtherFocusReason);
}

void KeyboardClaim::release()
{
    m_retry.stop();
    if (!m_held)
        return;
    m_held = false;
    releaseKeyboard(m_dialog->windowHandle());
}

} // namespace tokenprompt

// Holds the keyboard for a PIN dialog while it shows and nothing stands over it, and says so when it
// cannot: a PIN typed while another application has the keyboard would go there, in clear. Where no
// client may hold it (Wayland), it says so when the compositor has not made the dialog active soon after
// it shows, until it does.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QDialog;
class QWidget;
class QWindow;

namespace tokenprompt {

class KeyboardClaim : public QObject
{
    Q_OBJECT

public:
    // Shows and speaks a text; an empty text takes it back.
    using Tell = std::function<void(const QString&)>;

    KeyboardClaim(QDialog* dialog, Tell tell);

    bool held() const { return m_held; }

signals:
    // The window is mapped: on screen for the first time (which the window manager may do well after the
    // dialog was shown), or again after it was unmapped (another desktop, minimised, withdrawn).
    void mapped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow();
    // The window's map state, as the windowing system reports it.
    void exposed(bool isExposed);
    void claim();
    void release();
    // Refused for longer than a window takes to become viewable (or, where the keyboard cannot be held,
    // not active by then): the dialog stops looking ready and asks for attention.
    void sayRefused();
    // The keys come to the dialog again: the hint goes and the field gets the focus back.
    void takeBack();

    QWidget* m_dialog;
    Tell m_tell;
    QTimer m_retry;
    // Where the keyboard cannot be held: the wait for the compositor to make the dialog active.
    QTimer m_activation;
    QElapsedTimer m_since;
    bool m_held = false;
    bool m_refusalShown = false;
    bool m_exposed = false;
    // A notice stands over the dialog and holds the keys.
    bool m_blocked = false;
    // The field that had the focus when the claim was refused; it gets it back once the claim holds.
    QPointer<QWidget> m_focus;
    QPointer<QWindow> m_window;
};

} // namespace tokenprompt

// What the three status views share: only the middleware ends them, through the close channel.
#pragma once

#include <QDialog>

#include <string>

class monitor;
class QCloseEvent;
class QKeyEvent;

class StatusView : public QDialog
{
    Q_OBJECT

public:
    // Stops the close listener; in the program a view lives until the process ends.
    ~StatusView() override;

    // 0 when the close listener is ready (channel made and open, thread running), otherwise the
    // errno that stopped it: nothing could close the view, so it must not be shown.
    int closeChannelError() const;
    // What stopped the close listener, for one line on standard error; empty when it is ready.
    std::string closeChannelProblem() const;

public slots:
    // The middleware wrote "close": ends the process at once with status 0.
    void slotEventChange();

protected:
    explicit StatusView(QWidget* parent);

    // Creates the listener, which replaces whatever is at the close channel's path by a fresh FIFO
    // and opens it (or, when the middleware passed a control descriptor, makes nothing and listens
    // there), and connects it to slotEventChange.
    void createCloseListener();
    // For a view with nothing to operate: the window takes the keyboard focus itself when it becomes
    // active, so that screen readers hear of it whatever the user's last key was.
    void focusWindowItself();
    // Starts listening, with the priority of the calling thread, when the channel was made. Should
    // the GUI thread not act on a matched "close" within a short grace, the listener ends the process.
    void startCloseListener();

    // Neither Escape nor a window manager's close request may close the view: only the middleware
    // ends it, and a hidden view would leave the process running without a window.
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    monitor* m_monitor = nullptr;
};

// The key-generation wait view: two lines asking the user to wait, until "close".
#pragma once

#include <QDialog>

class monitor;
class QKeyEvent;
namespace Ui {
class WaitUI;
}

class WaitUI : public QDialog
{
    Q_OBJECT

public:
    explicit WaitUI(QWidget* parent = nullptr);
    // Stops the close listener first; in the program the view lives until the process ends.
    ~WaitUI() override;

public slots:
    // Ends the process at once with status 0.
    void slotEventChange();

protected:
    // Escape must not close the view: only the middleware ends it.
    void keyPressEvent(QKeyEvent* event) override;

private:
    monitor* m_monitor = nullptr;
    Ui::WaitUI* ui = nullptr;
};

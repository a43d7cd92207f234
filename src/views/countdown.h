// The press-OK-on-token prompt: the token's picture and one prompt text, until "close".
#pragma once

#include <QDialog>

class monitor;
class QKeyEvent;
namespace Ui {
class countdown;
}

class countdown : public QDialog
{
    Q_OBJECT

public:
    explicit countdown(QWidget* parent = nullptr);
    // Stops the close listener first; in the program the view lives until the process ends.
    ~countdown() override;

public slots:
    // Ends the process at once with status 0.
    void slotEventChange();

protected:
    // Escape must not close the prompt: only the middleware ends it.
    void keyPressEvent(QKeyEvent* event) override;

private:
    monitor* m_monitor = nullptr;
    Ui::countdown* ui = nullptr;
};

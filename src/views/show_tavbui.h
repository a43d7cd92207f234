// The transaction confirmation view: the transaction the token is about to sign, until "close".
#pragma once

#include <QDialog>

class monitor;
class QKeyEvent;
namespace Ui {
class show_TAVBUI;
}

class show_TAVBUI : public QDialog
{
    Q_OBJECT

public:
    explicit show_TAVBUI(QWidget* parent = nullptr);
    // Stops the close listener first; in the program the view lives until the process ends.
    ~show_TAVBUI() override;

public slots:
    // Ends the process at once with status 0.
    void slotEventChange();

protected:
    // Escape must not close the view: only the middleware ends it.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Shows the installed warning text in place of the note, if the file opens.
    void setWarnningMsg();
    // Fills the label and value columns from the transaction file.
    void setTradeInfo();

    monitor* m_monitor = nullptr;
    Ui::show_TAVBUI* ui = nullptr;
};

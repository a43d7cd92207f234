// The modal notice box: a title, a message and one or two buttons, chosen by notice code.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class myMessageBox;
}
class QCloseEvent;
class QKeyEvent;

class myMessageBox : public QDialog
{
    Q_OBJECT

public:
    explicit myMessageBox(QWidget* parent = nullptr);
    ~myMessageBox() override;

    // Fills title, message and buttons from the notice table; each call starts afresh.
    void setWarnMode(unsigned int code);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public slots:
    void btn_cancel();
    void btn_ok_continue();

private:
    const std::unique_ptr<Ui::myMessageBox> ui;
    bool continue_flag = false;
};

// The verify token PIN dialog: one PIN of 6 to 20 characters, sent enciphered to the middleware.
#pragma once

#include "channel/replychannel.h"

#include <QDialog>

#include <memory>

namespace Ui {
class VerifyPin;
}
class myMessageBox;
namespace tokenprompt {
struct CallerTexts;
class TypingBurstGuard;
} // namespace tokenprompt

class VerifyPin : public QDialog
{
    Q_OBJECT

public:
    explicit VerifyPin(int requestId, QWidget* parent = nullptr);
    ~VerifyPin() override;

    // Escape and a close request from the window manager answer like Cancel.
    void reject() override;
    // Shows the caller's prompt and error line below the dialog's own prompt (pin/callertexts.h);
    // screen readers hear them as the dialog's description when it opens.
    void setCallerTexts(const tokenprompt::CallerTexts& texts);

public slots:
    void pinTextFieldUpdate();

private slots:
    // Sends the PIN and ends the process; with no reader on the reply channel it just ends the process.
    void on_pushButton_ok_clicked();
    // Answers "close" when the reply channel can be opened, then ends the process.
    void on_pushButton_cancel_clicked();

private:
    int m_requestId;
    const std::unique_ptr<Ui::VerifyPin> ui;
    const std::unique_ptr<myMessageBox> m_noticeBox;
    // Opened by the first OK press and held until the process ends, so that the middleware's reader
    // does not see end of file while the user is still typing after the length notice.
    tokenprompt::ReplyChannel m_channel;
    // Sets aside typing that began before the dialog could be seen (none offscreen); owned by the dialog.
    tokenprompt::TypingBurstGuard* m_burstGuard = nullptr;
};

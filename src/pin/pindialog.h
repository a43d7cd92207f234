// The set/change token PIN dialog: the new PIN twice (and the old one when changing), graded as it is typed.
#pragma once

#include "channel/replychannel.h"

#include <QDialog>

#include <memory>

namespace Ui {
class PinDialog;
}
namespace tokenprompt {
class Announcer;
class CapsLockWarning;
struct CallerTexts;
class TypingBurstGuard;
} // namespace tokenprompt
class myMessageBox;
class QKeyEvent;

class PinDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr unsigned kSetMode = 10;
    static constexpr unsigned kChangeMode = 14;

    explicit PinDialog(QWidget* parent = nullptr);
    ~PinDialog() override;

    // Records where and how to answer and lays the form out for mode 10 (set) or 14 (change).
    void tabFuncSelect(unsigned requestId, unsigned mode, unsigned codePage);
    // Shows the caller's prompt and error line below the information area (pin/callertexts.h); screen
    // readers hear them first in the dialog's description when it opens. Call after tabFuncSelect.
    void setCallerTexts(const tokenprompt::CallerTexts& texts);
    // Focuses the first visible PIN field.
    void setFocus1();
    void initPinSateStyle();
    // Lights the strength buttons for a grade of checkPassword (0 leaves them all unlit).
    void setButtonColorByStrength(int grade);

    // The PIN policy; see pin/pinpolicy.h.
    static int checkPassword(const unsigned char* bytes, int len);
    static bool isContinousIncOrDec(const unsigned char* bytes, int n);

    // A close request from the window manager answers like Cancel.
    void reject() override;

public slots:
    // Answers "close" on the reply channel and ends the process.
    void quit();
    void pinTextFieldUpdate();
    // Checks the entries; shows the first rule that fails, or sends the PIN and ends the process.
    void onOKBtnEvent();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Accessible names and descriptions from the same catalogue texts as the labels.
    void describeForScreenReaders();
    // What screen readers are shown: no decoration, and the strength row as one element.
    void presentForScreenReaders();
    void announceStrength(int grade);

    const std::unique_ptr<Ui::PinDialog> ui;
    const std::unique_ptr<myMessageBox> m_noticeBox;
    // Opened by the first OK press and held until the process ends, so that the middleware's reader
    // does not see end of file while the user is still typing after a notice.
    tokenprompt::ReplyChannel m_channel;
    tokenprompt::CapsLockWarning* m_capsLockWarning = nullptr;
    // Sets aside typing that began before the dialog could be seen (none offscreen); owned by the dialog.
    tokenprompt::TypingBurstGuard* m_burstGuard = nullptr;
    // Speaks a new grade: screen readers do not speak the strength element's changed name.
    tokenprompt::Announcer* m_strengthAnnouncer = nullptr;
    int m_requestId = 0;
    unsigned m_mode = 0;
    unsigned m_codePage = 0;
    QString m_callerDescription; // the caller's texts as screen readers hear them
};

// The verify token PIN dialog: one PIN of 6 to 20 characters, sent enciphered to the middleware.
#include "pin/verifypin.h"

#include "accessibility/curatedaccessible.h"
#include "accessibility/hiddentextevents.h"
#include "channel/pinanswer.h"
#include "multilang/qtcatalogue.h"
#include "multilang/wxmultilang.h"
#include "notice/mymessagebox.h"
#include "pin/callertexts.h"
#include "pin/capslockwarning.h"
#include "pin/keyboardclaim.h"
#include "pin/pinfield.h"
#include "pin/pininputguard.h"
#include "pin/pinkeys.h"
#include "pin/pinpolicy.h"
#include "pin/typingburstguard.h"
#include "text/boundedformat.h"
#include "text/compiledinresources.h"
#include "ui_verifypin.h"

#include <QLineEdit>

#include <cstdlib>
#include <string>

namespace {

const char kPromptTemplate[] = "请输入%d - %d位Vexkey密码";
constexpr std::size_t kPromptSize = 128;

// A catalogue template is used only when it takes exactly the two ints; anything else (a "%s", a
// third conversion, "%n") would read arguments that are not there, so the built-in text stands in.
QString lengthPrompt()
{
    const std::string fromCatalogue = __(20002, kPromptTemplate);
    const bool takesTwoInts =
        tokenprompt::takesAtMostInts(fromCatalogue, 2) && !tokenprompt::takesAtMostInts(fromCatalogue, 1);
    char prompt[kPromptSize] = {};
    tokenprompt::formatBounded(prompt, sizeof prompt, takesTwoInts ? fromCatalogue : kPromptTemplate,
                               kPromptTemplate, tokenprompt::kMinPinLength, tokenprompt::kMaxPinLength);
    return QString::fromUtf8(prompt);
}

// The empty band between the PIN field and the buttons.
QRect bandBelowField(const QWidget* dialog, const Ui_VerifyPin& ui)
{
    const QRect field(ui.lineEdit_pin->mapTo(dialog, QPoint(0, 0)), ui.lineEdit_pin->size());
    const int buttonsTop = ui.pushButton_ok->mapTo(dialog, QPoint(0, 0)).y();
    return QRect(field.left(), field.bottom() + 1, field.width(), buttonsTop - field.bottom() - 1);
}

// The Caps Lock warning takes the band's upper half, a hint about keys its lower half: both can show.
QRect capsLockWarningArea(const QWidget* dialog, const Ui_VerifyPin& ui)
{
    QRect band = bandBelowField(dialog, ui);
    band.setHeight(band.height() / 2);
    return band;
}

QRect keyHintArea(const QWidget* dialog, const Ui_VerifyPin& ui)
{
    QRect band = bandBelowField(dialog, ui);
    band.setTop(band.top() + band.height() / 2);
    return band;
}

} // namespace

VerifyPin::VerifyPin(int requestId, QWidget* parent)
    : QDialog(parent), m_requestId(requestId), ui(std::make_unique<Ui::VerifyPin>()),
      m_noticeBox(std::make_unique<myMessageBox>(nullptr))
{
    ui->setupUi(this);
    tokenprompt::maskHiddenTextEvents();
    ui->pushButton_ok->setEnabled(false);

    tokenprompt::setLabelText(ui->label, lengthPrompt());
    ui->pushButton_ok->setText(tokenprompt::catalogueText(30019, "确定"));
    ui->pushButton_cancel->setText(tokenprompt::catalogueText(30081, "取消"));
    setWindowTitle(tokenprompt::catalogueText(20001, "验证Vexkey密码"));

    ui->lineEdit_pin->setMaxLength(tokenprompt::kMaxPinLength);
    connect(ui->lineEdit_pin, &QLineEdit::textChanged, this, &VerifyPin::pinTextFieldUpdate);
    tokenprompt::guardPinField(ui->lineEdit_pin);

    // The prompt says what the field is for; the window title names the dialog.
    ui->lineEdit_pin->setAccessibleName(ui->label->text());
    // The caller's texts are the dialog's description, read once as it opens: not objects of their own.
    tokenprompt::showCallerTexts(this, ui->label_callerPrompt, ui->label_callerError, {});
    tokenprompt::setAccessibleInterface(this, [this](QObject*) {
        return new tokenprompt::CuratedAccessible(this, QAccessible::Dialog, [this] {
            return tokenprompt::CuratedAccessible::childrenBut(
                this, {ui->label_callerPrompt, ui->label_callerError});
        });
    });
    new tokenprompt::CapsLockWarning(this, {ui->lineEdit_pin},
                                     [this] { return capsLockWarningArea(this, *ui); });
    auto* keys =
        new tokenprompt::PinKeys(this, {ui->lineEdit_pin}, [this] { return keyHintArea(this, *ui); });
    const auto* claim =
        new tokenprompt::KeyboardClaim(this, [keys](const QString& text) { keys->tell(text); });
    m_burstGuard = tokenprompt::TypingBurstGuard::install(
        this, {ui->lineEdit_pin}, [keys](const QString& text) { keys->stand(text); }, claim);
}

VerifyPin::~VerifyPin() = default;

void VerifyPin::reject()
{
    on_pushButton_cancel_clicked();
}

void VerifyPin::setCallerTexts(const tokenprompt::CallerTexts& texts)
{
    setAccessibleDescription(
        tokenprompt::showCallerTexts(this, ui->label_callerPrompt, ui->label_callerError, texts));
}

void VerifyPin::pinTextFieldUpdate()
{
    // The Latin-1 form has one byte per character; counting them needs no copy of the PIN.
    const qsizetype length = ui->lineEdit_pin->text().length();
    ui->pushButton_ok->setEnabled(length > tokenprompt::kMinPinLength - 1);
}

void VerifyPin::on_pushButton_ok_clicked()
{
    if (!m_channel.reopen(m_requestId))
        std::exit(0);
    if (m_burstGuard && m_burstGuard->refuseEntry()) {
        // The field is empty already; nothing is sent and no try is spent.
        m_noticeBox->setWarnMode(tokenprompt::kNoticeKeysSetAside);
        m_noticeBox->exec();
        return;
    }

    tokenprompt::PinBuffer pin;
    const int length = tokenprompt::readPinBytes(ui->lineEdit_pin, pin);
    // The PIN is in its buffer now: the field lets go of it before anything else is shown or sent.
    tokenprompt::clearPinField(ui->lineEdit_pin);

    unsigned notice = 0;
    if (length == tokenprompt::kNotAPin)
        notice = tokenprompt::kNoticeInvalidCharacters;
    else if (length < tokenprompt::kMinPinLength || length > tokenprompt::kMaxPinLength)
        notice = tokenprompt::kNoticeLengthError;
    if (notice != 0) {
        // Nothing is sent; the channel stays open and the next OK opens it again.
        pin.wipe();
        m_noticeBox->setWarnMode(notice);
        m_noticeBox->exec();
        return;
    }

    // The PIN lies alone in its zero-filled buffer: it is the answer's plaintext as it is.
    tokenprompt::answerPinAndExit(m_channel, pin);
}

void VerifyPin::on_pushButton_cancel_clicked()
{
    tokenprompt::answerCloseAndExit(m_channel, m_requestId);
}

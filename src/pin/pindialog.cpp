// The set/change token PIN dialog: the new PIN twice (and the old one when changing), graded as it is typed.
#include "pin/pindialog.h"

#include "accessibility/announcer.h"
#include "accessibility/curatedaccessible.h"
#include "accessibility/hiddentextevents.h"
#include "channel/pinanswer.h"
#include "multilang/qtcatalogue.h"
#include "notice/mymessagebox.h"
#include "pin/callertexts.h"
#include "pin/capslockwarning.h"
#include "pin/keyboardclaim.h"
#include "pin/pinfield.h"
#include "pin/pininputguard.h"
#include "pin/pinkeys.h"
#include "pin/pinpolicy.h"
#include "pin/strengthaccessible.h"
#include "pin/typingburstguard.h"
#include "text/compiledinresources.h"
#include "ui_pindialog.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <cstring>

namespace {

const char kOkEnabledStyle[] = "QPushButton { background-color: #d52816; border-radius:1px; }";
const char kOkDisabledStyle[] =
    "QPushButton {border:1px solid rgb(192, 191, 188); background-color: rgb(255, 255, 255); }";
const char kUnlitStyle[] =
    "QPushButton {color: black;border-radius:0px;background-color: rgb(222, 221, 218);}";
const char kWeakStyle[] = "QPushButton { background-color: #DE4F47; color: black; border-radius:0px;}";
const char kMediumStyle[] = "QPushButton { background-color: #f7b16d; color: black; border-radius:0px;}";
const char kStrongStyle[] = "QPushButton { background-color: #83eb49; color: black; border-radius:0px;}";

using tokenprompt::PinBuffer;

static_assert(tokenprompt::kPinSeparator == tokenprompt::kChangeSeparator,
              "a new PIN may not hold the change answer's separator");

// The grade in words, for screen readers: the colours alone say nothing to them. Grade 0 has no word.
QString strengthWord(int grade)
{
    switch (grade) {
    case 1:
        return tokenprompt::catalogueText(30090, "弱");
    case 2:
        return tokenprompt::catalogueText(30091, "中");
    case 3:
        return tokenprompt::catalogueText(30092, "强");
    default:
        return QString();
    }
}

// The empty cell right of the confirmation field, below the strength buttons.
QRect capsLockWarningArea(const QWidget* dialog, const Ui_PinDialog& ui)
{
    const QPoint first = ui.pushButton_weak->mapTo(dialog, QPoint(0, 0));
    const QPoint last = ui.pushButton_strong->mapTo(dialog, QPoint(ui.pushButton_strong->width(), 0));
    const QPoint confirm = ui.lineEdit_confirmPin->mapTo(dialog, QPoint(0, 0));
    return QRect(first.x(), confirm.y(), last.x() - first.x(), ui.lineEdit_confirmPin->height());
}

// The band between the confirmation field and the buttons, as wide as the PIN area.
QRect keyHintArea(const QWidget* dialog, const Ui_PinDialog& ui)
{
    const QRect area(ui.widget->mapTo(dialog, QPoint(0, 0)), ui.widget->size());
    const int confirmBottom =
        ui.lineEdit_confirmPin->mapTo(dialog, QPoint(0, 0)).y() + ui.lineEdit_confirmPin->height();
    const int buttonsTop = ui.OKBtn->mapTo(dialog, QPoint(0, 0)).y();
    return QRect(area.left(), confirmBottom, area.width(), buttonsTop - confirmBottom);
}

bool sameBytes(const PinBuffer& a, int aLength, const PinBuffer& b, int bLength)
{
    return aLength == bLength && std::memcmp(a.data(), b.data(), static_cast<std::size_t>(aLength)) == 0;
}

// Takes the entries into buffers and empties the fields, then checks them against the PIN rules:
// returns the notice of the first rule that fails, or 0 with the answer's plaintext composed. The
// entries' buffers are wiped on return.
unsigned collectAnswer(const Ui_PinDialog& ui, bool changing, PinBuffer& answer)
{
    PinBuffer oldPin;
    PinBuffer newPin;
    PinBuffer confirmPin;
    const int oldLength = changing ? tokenprompt::readPinBytes(ui.lineEdit_oldPin, oldPin) : 0;
    const int newLength = tokenprompt::readPinBytes(ui.lineEdit_newPin, newPin);
    const int confirmLength = tokenprompt::readPinBytes(ui.lineEdit_confirmPin, confirmPin);
    // The PINs are in their buffers now: the fields let go of them before any notice shows.
    tokenprompt::clearPinField(ui.lineEdit_newPin);
    tokenprompt::clearPinField(ui.lineEdit_oldPin);
    tokenprompt::clearPinField(ui.lineEdit_confirmPin);

    // What no answer can carry comes first: typing the same again would not help.
    if (oldLength == tokenprompt::kNotAPin || newLength == tokenprompt::kNotAPin ||
        confirmLength == tokenprompt::kNotAPin)
        return tokenprompt::kNoticeInvalidCharacters;
    if (tokenprompt::holdsPinSeparator(newPin.data(), newLength))
        return tokenprompt::kNoticePlusInNewPin;
    if (!sameBytes(confirmPin, confirmLength, newPin, newLength))
        return tokenprompt::kNoticeConfirmDiffers;
    if (changing && sameBytes(newPin, newLength, oldPin, oldLength))
        return tokenprompt::kNoticeSameAsOld;
    if (PinDialog::isContinousIncOrDec(newPin.data(), newLength))
        return tokenprompt::kNoticeWeakPin;

    // The fields' 20-character limit keeps the answer in the buffer; were it not to fit, it is left empty
    // and nothing is sent.
    const auto newSize = static_cast<std::size_t>(newLength);
    if (changing)
        tokenprompt::composeChangeAnswer(oldPin.data(), static_cast<std::size_t>(oldLength), newPin.data(),
                                         newSize, answer);
    else
        tokenprompt::composePinAnswer(newPin.data(), newSize, answer);
    return 0;
}

} // namespace

PinDialog::PinDialog(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::PinDialog>()),
      m_noticeBox(std::make_unique<myMessageBox>(nullptr))
{
    ui->setupUi(this);
    // Catalogue texts may be markup: they never make the dialog read a local file.
    tokenprompt::resolveOnlyCompiledIn(ui->textBrowser_info);
    tokenprompt::maskHiddenTextEvents();
    presentForScreenReaders();
    initPinSateStyle();
    tokenprompt::showCallerTexts(this, ui->label_callerPrompt, ui->label_callerError, {});

    ui->OKBtn->setText(tokenprompt::catalogueText(30019, "确定"));
    ui->CancelBtn->setText(tokenprompt::catalogueText(30081, "取消"));
    ui->OKBtn->setEnabled(false);

    connect(ui->CancelBtn, &QPushButton::clicked, this, &PinDialog::quit);
    connect(ui->OKBtn, &QPushButton::clicked, this, &PinDialog::onOKBtnEvent);

    for (QLineEdit* field : ui->widget->findChildren<QLineEdit*>()) {
        field->setMaxLength(tokenprompt::kMaxPinLength);
        connect(field, &QLineEdit::textChanged, this, &PinDialog::pinTextFieldUpdate);
        tokenprompt::guardPinField(field);
    }

    ui->pushButton_weak->setText(strengthWord(1));
    ui->pushButton_centre->setText(strengthWord(2));
    ui->pushButton_strong->setText(strengthWord(3));
    m_strengthAnnouncer = new tokenprompt::Announcer(this);
    m_capsLockWarning = new tokenprompt::CapsLockWarning(this, ui->widget->findChildren<QLineEdit*>(),
                                                         [this] { return capsLockWarningArea(this, *ui); });
    auto* keys = new tokenprompt::PinKeys(this, ui->widget->findChildren<QLineEdit*>(),
                                          [this] { return keyHintArea(this, *ui); });
    const auto* claim =
        new tokenprompt::KeyboardClaim(this, [keys](const QString& text) { keys->tell(text); });
    m_burstGuard = tokenprompt::TypingBurstGuard::install(
        this, ui->widget->findChildren<QLineEdit*>(), [keys](const QString& text) { keys->stand(text); },
        claim);
}

// The notice box goes first, then the form: members are destroyed in reverse order.
PinDialog::~PinDialog() = default;

void PinDialog::tabFuncSelect(unsigned requestId, unsigned mode, unsigned codePage)
{
    m_requestId = static_cast<int>(requestId);
    m_mode = mode;
    m_codePage = codePage;

    tokenprompt::setLabelText(ui->label_oldPin, tokenprompt::catalogueText(30008, "请输入Vexkey原密码："));
    tokenprompt::setLabelText(ui->label_NewPin, tokenprompt::catalogueText(30009, "请输入Vexkey新密码："));
    tokenprompt::setLabelText(ui->label_confirmPin,
                              tokenprompt::catalogueText(30010, "请确认Vexkey新密码："));
    ui->textBrowser_info->clear();

    QTextBrowser* info = ui->textBrowser_info;
    if (mode == kSetMode) {
        tokenprompt::setLabelText(ui->label_title, tokenprompt::catalogueText(10007, "设置Vexkey密码"));
        tokenprompt::appendBoxText(info, QStringLiteral("\n"));
        tokenprompt::appendBoxText(
            info,
            tokenprompt::catalogueText(30094, "欢迎使用Vexkey！Vexkey密码将用于后续交易过程，请妥善保管！"));
        info->setAlignment(Qt::AlignCenter);
        tokenprompt::appendBoxText(
            info, tokenprompt::catalogueText(30095, "请设置Vexkey密码，密码为6-20位数字或字母"));
        info->setAlignment(Qt::AlignCenter);
        // Set mode has no old PIN: its row leaves the layout so that it takes no space.
        ui->gridLayout->removeWidget(ui->label_oldPin);
        ui->gridLayout->removeWidget(ui->lineEdit_oldPin);
        ui->lineEdit_oldPin->hide();
        ui->label_oldPin->hide();
    } else if (mode == kChangeMode) {
        tokenprompt::appendBoxText(info, QStringLiteral("\n"));
        tokenprompt::appendBoxText(
            info, tokenprompt::catalogueText(
                      30096, "欢迎修改Vexkey密码！Vexkey密码将用于后续交易过程，请妥善保管！"));
        info->setAlignment(Qt::AlignCenter);
        tokenprompt::appendBoxText(info, tokenprompt::catalogueText(30097, "密码为6-20位数字或字母"));
        info->setAlignment(Qt::AlignCenter);
        tokenprompt::setLabelText(ui->label_title, tokenprompt::catalogueText(10006, "修改Vexkey密码"));
    }
    describeForScreenReaders();
}

void PinDialog::describeForScreenReaders()
{
    // The heading is the title that task bars and screen readers show; the information area says what
    // the dialog is for.
    setWindowTitle(ui->label_title->text());
    setAccessibleName(ui->label_title->text());
    const QString info = ui->textBrowser_info->toPlainText().trimmed();
    setAccessibleDescription(m_callerDescription.isEmpty() ? info
                                                           : m_callerDescription + QLatin1Char('\n') + info);
    ui->lineEdit_oldPin->setAccessibleName(ui->label_oldPin->text());
    ui->lineEdit_newPin->setAccessibleName(ui->label_NewPin->text());
    ui->lineEdit_confirmPin->setAccessibleName(ui->label_confirmPin->text());
}

void PinDialog::setCallerTexts(const tokenprompt::CallerTexts& texts)
{
    m_callerDescription =
        tokenprompt::showCallerTexts(this, ui->label_callerPrompt, ui->label_callerError, texts);
    describeForScreenReaders();
}

void PinDialog::presentForScreenReaders()
{
    // The rule under the heading is decoration, and the information area's text and the caller's texts
    // are the dialog's description: screen readers get none of them as objects of their own.
    tokenprompt::setAccessibleInterface(this, [this](QObject*) {
        return new tokenprompt::CuratedAccessible(this, QAccessible::Dialog, [this] {
            return tokenprompt::CuratedAccessible::childrenBut(
                this, {ui->line, ui->textBrowser_info, ui->label_callerPrompt, ui->label_callerError});
        });
    });

    // Screen readers see the PIN area without the second and third strength buttons; the first one
    // stands for the whole row.
    const QList<QWidget*> row{ui->pushButton_weak, ui->pushButton_centre, ui->pushButton_strong};
    tokenprompt::setAccessibleInterface(ui->pushButton_weak, [row](QObject* object) {
        return new tokenprompt::StrengthAccessible(static_cast<QWidget*>(object), row);
    });
    tokenprompt::setAccessibleInterface(ui->widget, [this](QObject*) {
        return new tokenprompt::CuratedAccessible(ui->widget, QAccessible::Pane, [this] {
            return tokenprompt::CuratedAccessible::childrenBut(
                ui->widget, {ui->pushButton_centre, ui->pushButton_strong});
        });
    });
}

void PinDialog::announceStrength(int grade)
{
    // The strength element and the new-PIN field say the grade in words, and only a new grade makes
    // an event: typing that leaves the grade as it was announces nothing.
    const QString word = strengthWord(grade);
    if (ui->pushButton_weak->accessibleName() != word) {
        ui->pushButton_weak->setAccessibleName(word);
        if (m_strengthAnnouncer)
            m_strengthAnnouncer->announce(word);
    }
    if (m_capsLockWarning)
        m_capsLockWarning->setFieldDescription(ui->lineEdit_newPin, word);
}

void PinDialog::setFocus1()
{
    if (m_mode == kChangeMode)
        ui->lineEdit_oldPin->setFocus(Qt::OtherFocusReason);
    else if (m_mode == kSetMode)
        ui->lineEdit_newPin->setFocus(Qt::OtherFocusReason);
}

void PinDialog::initPinSateStyle()
{
    ui->pushButton_weak->setStyleSheet(kUnlitStyle);
    ui->pushButton_centre->setStyleSheet(kUnlitStyle);
    ui->pushButton_strong->setStyleSheet(kUnlitStyle);
}

void PinDialog::setButtonColorByStrength(int grade)
{
    const char* styles[3] = {kUnlitStyle, kUnlitStyle, kUnlitStyle};
    if (grade == 1) {
        styles[0] = kWeakStyle;
    } else if (grade == 2) {
        styles[0] = styles[1] = kMediumStyle;
    } else if (grade == 3) {
        styles[0] = styles[1] = styles[2] = kStrongStyle;
    }
    ui->pushButton_weak->setStyleSheet(styles[0]);
    ui->pushButton_centre->setStyleSheet(styles[1]);
    ui->pushButton_strong->setStyleSheet(styles[2]);
    announceStrength(grade);
}

int PinDialog::checkPassword(const unsigned char* bytes, int len)
{
    return tokenprompt::checkPassword(bytes, len);
}

bool PinDialog::isContinousIncOrDec(const unsigned char* bytes, int n)
{
    return tokenprompt::isContinousIncOrDec(bytes, n);
}

void PinDialog::reject()
{
    quit();
}

void PinDialog::quit()
{
    tokenprompt::answerCloseAndExit(m_channel, m_requestId);
}

void PinDialog::pinTextFieldUpdate()
{
    const qsizetype newLength = ui->lineEdit_newPin->text().length();
    const qsizetype oldLength = ui->lineEdit_oldPin->text().length();
    const qsizetype confirmLength = ui->lineEdit_confirmPin->text().length();

    const bool complete = newLength >= tokenprompt::kMinPinLength &&
                          confirmLength >= tokenprompt::kMinPinLength &&
                          (m_mode == kSetMode || oldLength >= tokenprompt::kMinPinLength);
    ui->OKBtn->setEnabled(complete);
    ui->OKBtn->setStyleSheet(complete ? kOkEnabledStyle : kOkDisabledStyle);

    // Grades the bytes that OK would send, one per character, so the grade never reads past them; a PIN
    // that OK would refuse for its characters gets no grade.
    PinBuffer newPin;
    const int newBytes = tokenprompt::readPinBytes(ui->lineEdit_newPin, newPin);
    setButtonColorByStrength(newBytes == tokenprompt::kNotAPin ? 0 : checkPassword(newPin.data(), newBytes));
}

void PinDialog::onOKBtnEvent()
{
    if (!m_channel.reopen(m_requestId))
        return;

    PinBuffer answer;
    // An entry typed after keys were set aside is not sent: the fields are emptied and the PIN asked again.
    const unsigned notice = m_burstGuard && m_burstGuard->refuseEntry()
                                ? tokenprompt::kNoticeKeysSetAside
                                : collectAnswer(*ui, m_mode == kChangeMode, answer);
    if (notice == 0)
        tokenprompt::answerPinAndExit(m_channel, answer);

    // The fields are empty already. The channel stays open while the user starts over; the next OK opens
    // it again.
    m_noticeBox->setWarnMode(notice);
    m_noticeBox->exec();
    setFocus1();
}

void PinDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape must not dismiss the dialog without an answer.
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

// The modal notice box: a title, a message and one or two buttons, chosen by notice code.
#include "notice/mymessagebox.h"
#include "ui_mymessagebox.h"

#include "accessibility/curatedaccessible.h"
#include "multilang/qtcatalogue.h"
#include "multilang/wxmultilang.h"
#include "text/boundedformat.h"
#include "text/compiledinresources.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>

// The button captions are labels laid over the buttons so that long captions wrap. They belong to the
// most recently constructed box; a process never has more than one.
static QLabel* lab_box_cancel = nullptr;
static QLabel* lab_box_ok = nullptr;

namespace {

enum class Filling
{
    Copy,      // the catalogue text as it stands
    Count,     // a template with one integer conversion, given the row's count
    Format,    // a template without arguments ("%%" becomes "%")
    Fixed,     // the default text, whatever the catalogue holds
    Composite, // notice 2017: length error followed by the allowed range
};

struct Notice
{
    unsigned int code;
    unsigned long textId;
    const char* defaultText;
    Filling filling;
};

constexpr Notice kNotices[] = {
    {2001, 30041, "Successfully change the Vexkey password", Filling::Copy},
    {2002, 30078, "The password entered is not long enough", Filling::Copy},
    {2003, 30073, "The password does not contain any combination of numbers and letters", Filling::Copy},
    {2004, 30077,
     "The password contains consecutive repeated letters or numbers. you may disregard this message to "
     "continue",
     Filling::Copy},
    {2005, 30038, "Error in confirming the Vexkey password entry", Filling::Copy},
    {2006, 30069, "The old and new Vexkey passwords are the same", Filling::Copy},
    {2007, 30039, "Vexkey password locked", Filling::Copy},
    // Shares no catalogue id: the id of 2007 would show "locked" for a cancelled change.
    {2008, 0, "Vexkey change passwd cancel", Filling::Fixed},
    {2009, 30040, "Failure in verifying Vexkey password %d", Filling::Count},
    {2010, 30040, "Failure in verifying Vexkey password %d", Filling::Count},
    {2011, 30040, "Failure in verifying Vexkey password %d", Filling::Count},
    {2012, 30040, "Failure in verifying Vexkey password %d", Filling::Count},
    {2013, 30040, "Failure in verifying Vexkey password %d", Filling::Count},
    {2015, 20006, "pin length error ,please input again", Filling::Format},
    {2016, 20005, "pin have some invalid characters ,please input again.", Filling::Format},
    {2017, 20006, "pin length error ,please input again,", Filling::Composite},
    // The change answer puts a '+' between the old and the new PIN: a new PIN may not hold one.
    {2018, 30074, "The new password must not contain a plus sign (+), please input again.", Filling::Copy},
    // Keys typed as a PIN dialog appeared were set aside: the entry typed after them is not sent.
    {2019, 30114, "窗口出现时输入的按键未输入，密码可能不完整，请重新输入密码", Filling::Copy},
    {3000, 30036, "Vexkey name is too long, please re-enter within 30 characters in length Vexkey new name",
     Filling::Copy},
    {3001, 30042, "Vexkey name changed successfully", Filling::Copy},
    {4000, 30065, "Please select a cert", Filling::Copy},
    {4001, 31006, "It will be deleted!\r\nPlease make sure you want to continue this operation",
     Filling::Copy},
    {5000, 31002, "Object successfully deleted", Filling::Copy},
    {6000, 20009, "连接Vexkey异常，建议更换数据线或者更换电脑后尝试。", Filling::Copy},
    {6001, 0, "please replugn...", Filling::Fixed},
    {7000, 30043, "Operation failed", Filling::Copy},
    {8001, 0, "密码更新成功", Filling::Fixed},
    {8002, 0, "密码更新失败", Filling::Fixed},
};

const Notice* findNotice(unsigned int code)
{
    for (const Notice& notice : kNotices) {
        if (notice.code == code)
            return &notice;
    }
    return nullptr;
}

// Notice 2017: the length error, then the allowed range, each half formatted on its own.
void fillComposite(const Notice& notice, char* message, std::size_t size)
{
    char lengthError[1024] = {};
    char range[1024] = {};
    tokenprompt::formatBounded(lengthError, sizeof lengthError, __(notice.textId, notice.defaultText),
                               notice.defaultText);
    const char* rangeDefault = "请输入%d - %d位Vexkey密码";
    tokenprompt::formatBounded(range, sizeof range, __(33035, rangeDefault), rangeDefault, 6, 20);
    tokenprompt::copyBounded(message, size, std::string(lengthError) + range);
}

void fillMessage(const Notice& notice, char* message, std::size_t size)
{
    switch (notice.filling) {
    case Filling::Copy:
        tokenprompt::copyBounded(message, size, __(notice.textId, notice.defaultText));
        break;
    case Filling::Count:
        // Notices 2009 to 2013 count down to the lock: the number shown is 2014 minus the code.
        tokenprompt::formatBounded(message, size, __(notice.textId, notice.defaultText), notice.defaultText,
                                   static_cast<int>(2014 - notice.code));
        break;
    case Filling::Format:
        tokenprompt::formatBounded(message, size, __(notice.textId, notice.defaultText), notice.defaultText);
        break;
    case Filling::Fixed:
        tokenprompt::copyBounded(message, size, notice.defaultText);
        break;
    case Filling::Composite:
        fillComposite(notice, message, size);
        break;
    }
}

QLabel* makeCaption(QPushButton* button)
{
    auto* caption = new QLabel(button);
    QFont font = caption->font();
    font.setPointSize(10);
    caption->setFont(font);
    caption->setGeometry(0, 0, button->width(), button->height());
    caption->setAlignment(Qt::AlignCenter);
    caption->setWordWrap(true);
    return caption;
}

} // namespace

myMessageBox::myMessageBox(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::myMessageBox>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);

    lab_box_cancel = makeCaption(ui->btn_msg_cancel);
    lab_box_ok = makeCaption(ui->btn_msg_ok);

    connect(ui->btn_msg_cancel, &QPushButton::clicked, this, &myMessageBox::btn_cancel);
    connect(ui->btn_msg_ok, &QPushButton::clicked, this, &myMessageBox::btn_ok_continue);

    // The message is the box's description, which screen readers speak with its title: the label
    // that shows it is not presented again as loose text.
    tokenprompt::setAccessibleInterface(this, [this](QObject*) {
        return new tokenprompt::CuratedAccessible(this, QAccessible::Dialog, [this] {
            return tokenprompt::CuratedAccessible::childrenBut(this, {ui->lab_msg});
        });
    });
}

myMessageBox::~myMessageBox()
{
    delete lab_box_ok;
    delete lab_box_cancel;
    lab_box_ok = nullptr;
    lab_box_cancel = nullptr;
}

void myMessageBox::setWarnMode(unsigned int code)
{
    continue_flag = false;
    char message[2048] = {};

    if (const Notice* notice = findNotice(code)) {
        fillMessage(*notice, message, sizeof message);
        continue_flag = code == 4001;
    }

    setWindowTitle(tokenprompt::catalogueText(30071, "U Key"));
    if (continue_flag) {
        ui->btn_msg_cancel->show();
        tokenprompt::setLabelText(lab_box_cancel, tokenprompt::catalogueText(30081, "cancel"));
        tokenprompt::setLabelText(lab_box_ok, tokenprompt::catalogueText(30080, "continue"));
    } else {
        ui->btn_msg_cancel->hide();
        tokenprompt::setLabelText(lab_box_ok, tokenprompt::catalogueText(30019, "OK"));
    }
    tokenprompt::setLabelText(ui->lab_msg, QString::fromUtf8(message));

    // The buttons' own texts stay empty (the captions are labels over them): screen readers need the
    // captions as the buttons' names, and the message as what the box is about.
    ui->btn_msg_cancel->setAccessibleName(lab_box_cancel->text());
    ui->btn_msg_ok->setAccessibleName(lab_box_ok->text());
    setAccessibleDescription(ui->lab_msg->text());
}

void myMessageBox::keyPressEvent(QKeyEvent* event)
{
    // The box must be answered with a button; Escape would end the run with no answer.
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

void myMessageBox::closeEvent(QCloseEvent* event)
{
    event->accept();
    done(1);
}

void myMessageBox::btn_cancel()
{
    done(1);
}

void myMessageBox::btn_ok_continue()
{
    done(0);
}

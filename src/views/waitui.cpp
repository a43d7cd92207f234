// The key-generation wait view: two lines asking the user to wait, until "close".
#include "views/waitui.h"
#include "ui_waitui.h"

#include "multilang/qtcatalogue.h"
#include "text/compiledinresources.h"

WaitUI::WaitUI(QWidget* parent) : StatusView(parent), ui(std::make_unique<Ui::WaitUI>())
{
    ui->setupUi(this);
    tokenprompt::setLabelText(
        ui->Lab_f1, tokenprompt::catalogueText(2022, "正在产生密钥对，请稍等...\n请勿移除Vexkey！"));
    // No title bar, but task bars and window switchers show the title: the text, on one line. Screen
    // readers announce the text as it stands.
    setWindowTitle(ui->Lab_f1->text().simplified());
    setAccessibleName(ui->Lab_f1->text());

    focusWindowItself();

    createCloseListener();
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
    startCloseListener();
}

WaitUI::~WaitUI() = default;

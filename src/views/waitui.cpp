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
    // No title bar and the placeholder title "Dialog": the text is what a screen reader should announce.
    setAccessibleName(ui->Lab_f1->text());

    createCloseListener();
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
    startCloseListener();
}

WaitUI::~WaitUI() = default;

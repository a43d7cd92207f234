// The floor of the instruction counts: a bare QDialog holding one of tokenprompt's forms, the same
// widgets at the same places, and nothing else of the project (no texts read, no listener, no picture).
//   floordialog verifypin|mymessagebox|waitui|countdown|show_tavbui
#include "ui_countdown.h"
#include "ui_mymessagebox.h"
#include "ui_show_tavbui.h"
#include "ui_verifypin.h"
#include "ui_waitui.h"

#include <QApplication>
#include <QDialog>

#include <cstdio>
#include <cstring>

namespace {

template <typename Form> int show(QDialog& dialog)
{
    Form form;
    form.setupUi(&dialog);
    return dialog.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QDialog dialog;
    const char* name = argc > 1 ? argv[1] : "";
    if (std::strcmp(name, "verifypin") == 0)
        return show<Ui::VerifyPin>(dialog);
    if (std::strcmp(name, "mymessagebox") == 0)
        return show<Ui::myMessageBox>(dialog);
    if (std::strcmp(name, "waitui") == 0)
        return show<Ui::WaitUI>(dialog);
    if (std::strcmp(name, "countdown") == 0)
        return show<Ui::countdown>(dialog);
    if (std::strcmp(name, "show_tavbui") == 0)
        return show<Ui::show_TAVBUI>(dialog);
    std::fprintf(stderr, "usage: floordialog verifypin|mymessagebox|waitui|countdown|show_tavbui\n");
    return 2;
}

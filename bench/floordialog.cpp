// The floor of the instruction counts: a bare QDialog holding one of tokenprompt's forms, the same
// widgets at the same places showing the same content, put in the plainest way, and nothing else of the
// project (no catalogue, no listener, no style sheets set in code, no accessibility).
//   floordialog verifypin|mymessagebox|waitui|countdown|show_tavbui [WIDGET=TEXT | WIDGET=@PICTURE.png]...
// sets the plain text of a label or text box, or a label's picture read from a file; a table is given
// lines of "label:value", one row each.
#include "ui_countdown.h"
#include "ui_mymessagebox.h"
#include "ui_show_tavbui.h"
#include "ui_verifypin.h"
#include "ui_waitui.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextEdit>

#include <cstdio>
#include <cstring>

namespace {

void setRows(QTableView* table, const QString& lines)
{
    auto* model = new QStandardItemModel(table);
    for (const QString& line : lines.split(QLatin1Char('\n'))) {
        const int colon = line.indexOf(QLatin1Char(':'));
        model->appendRow({new QStandardItem(line.left(colon + 1)), new QStandardItem(line.mid(colon + 1))});
    }
    table->setModel(model);
}

void setContent(QDialog& dialog, const QStringList& settings)
{
    for (const QString& setting : settings) {
        const QString name = setting.section(QLatin1Char('='), 0, 0);
        const QString value = setting.section(QLatin1Char('='), 1);
        if (auto* box = dialog.findChild<QTextEdit*>(name))
            box->setPlainText(value);
        else if (auto* table = dialog.findChild<QTableView*>(name))
            setRows(table, value);
        else if (auto* label = dialog.findChild<QLabel*>(name); label && value.startsWith(QLatin1Char('@')))
            label->setPixmap(QPixmap(value.mid(1)));
        else if (label)
            label->setText(value);
        else
            std::fprintf(stderr, "floordialog: no widget %s\n", qPrintable(name));
    }
}

template <typename Form> int show(QDialog& dialog, const QStringList& settings)
{
    Form form;
    form.setupUi(&dialog);
    setContent(dialog, settings);
    return dialog.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QDialog dialog;
    const char* name = argc > 1 ? argv[1] : "";
    const QStringList settings = QApplication::arguments().mid(2);
    if (std::strcmp(name, "verifypin") == 0)
        return show<Ui::VerifyPin>(dialog, settings);
    if (std::strcmp(name, "mymessagebox") == 0)
        return show<Ui::myMessageBox>(dialog, settings);
    if (std::strcmp(name, "waitui") == 0)
        return show<Ui::WaitUI>(dialog, settings);
    if (std::strcmp(name, "countdown") == 0)
        return show<Ui::countdown>(dialog, settings);
    if (std::strcmp(name, "show_tavbui") == 0)
        return show<Ui::show_TAVBUI>(dialog, settings);
    std::fprintf(stderr, "usage: floordialog verifypin|mymessagebox|waitui|countdown|show_tavbui\n");
    return 2;
}

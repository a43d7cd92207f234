// The yardstick of the start-up figures: an empty QDialog with nothing of this project in it.
#include <QApplication>
#include <QDialog>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QDialog dialog;
    return dialog.exec();
}

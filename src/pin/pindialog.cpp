// Placeholder until the real window lands.
#include "pin/pindialog.h"

PinDialog::PinDialog(QWidget* parent) : QDialog(parent) {}
void PinDialog::tabFuncSelect(unsigned, unsigned, unsigned) {}
void PinDialog::setFocus1() {}

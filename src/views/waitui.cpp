// Placeholder until the real window lands.
#include "views/waitui.h"

WaitUI::WaitUI(QWidget* parent) : QDialog(parent) {}

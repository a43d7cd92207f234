// Placeholder until the real window lands.
#include "views/countdown.h"

countdown::countdown(QWidget* parent) : QDialog(parent) {}

// Placeholder until the real window lands.
#include "pin/verifypin.h"

VerifyPin::VerifyPin(int, QWidget* parent) : QDialog(parent) {}

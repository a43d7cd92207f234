// Placeholder until the real window lands.
#include "views/show_tavbui.h"

show_TAVBUI::show_TAVBUI(QWidget* parent) : QDialog(parent) {}

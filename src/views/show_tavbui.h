// Placeholder until the real window lands.
#pragma once

#include <QDialog>

class show_TAVBUI : public QDialog
{
    Q_OBJECT

public:
    explicit show_TAVBUI(QWidget* parent = nullptr);
};

// Placeholder until the real window lands.
#pragma once

#include <QDialog>

class WaitUI : public QDialog
{
    Q_OBJECT

public:
    explicit WaitUI(QWidget* parent = nullptr);
};

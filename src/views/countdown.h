// Placeholder until the real window lands.
#pragma once

#include <QDialog>

class countdown : public QDialog
{
    Q_OBJECT

public:
    explicit countdown(QWidget* parent = nullptr);
};

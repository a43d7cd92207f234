// Placeholder until the real window lands.
#pragma once

#include <QDialog>

class VerifyPin : public QDialog
{
    Q_OBJECT

public:
    explicit VerifyPin(int requestId, QWidget* parent = nullptr);
};

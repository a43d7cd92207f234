// Placeholder until the real window lands.
#pragma once

#include <QDialog>

class PinDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PinDialog(QWidget* parent = nullptr);
    void tabFuncSelect(unsigned requestId, unsigned mode, unsigned codePage);
    void setFocus1();
};

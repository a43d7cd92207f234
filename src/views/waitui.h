// The key-generation wait view: two lines asking the user to wait, until "close".
#pragma once

#include "views/statusview.h"

namespace Ui {
class WaitUI;
}

class WaitUI : public StatusView
{
    Q_OBJECT

public:
    explicit WaitUI(QWidget* parent = nullptr);
    ~WaitUI() override;

private:
    Ui::WaitUI* ui = nullptr;
};

// The key-generation wait view: two lines asking the user to wait, until "close".
#pragma once

#include "views/statusview.h"

#include <memory>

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
    const std::unique_ptr<Ui::WaitUI> ui;
};

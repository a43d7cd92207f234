// The press-OK-on-token prompt: the token's picture and one prompt text, until "close".
#pragma once

#include "views/statusview.h"

#include <memory>

namespace Ui {
class countdown;
}

class countdown : public StatusView
{
    Q_OBJECT

public:
    explicit countdown(QWidget* parent = nullptr);
    ~countdown() override;

private:
    const std::unique_ptr<Ui::countdown> ui;
};

// The transaction confirmation view: the transaction the token is about to sign, until "close".
#pragma once

#include "views/statusview.h"
#include "views/transactionrows.h"

#include <memory>

namespace Ui {
class show_TAVBUI;
}

class show_TAVBUI : public StatusView
{
    Q_OBJECT

public:
    explicit show_TAVBUI(QWidget* parent = nullptr);
    ~show_TAVBUI() override;

private:
    // Shows the installed warning text in place of the note, if the file opens.
    void setWarnningMsg();
    // Fills the rows from the transaction file.
    void setTradeInfo();
    // Tells on standard error and in place of the note that the transaction file was refused, and why.
    void sayTransactionRefused(const char* why);
    // What screen readers are shown: the note, and the rows as label/value pairs in order.
    void presentForScreenReaders();

    const std::unique_ptr<Ui::show_TAVBUI> ui;
    tokenprompt::TransactionRowsModel* m_rows = nullptr; // owned by the view
};

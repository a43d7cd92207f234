// A short warning shown beside a PIN dialog's fields while one of them has the focus and Caps Lock is on.
#pragma once

#include <QList>
#include <QObject>
#include <QRect>

#include <functional>

class QLabel;
class QLineEdit;
class QWidget;

namespace tokenprompt {

class CapsLockWarning : public QObject
{
    Q_OBJECT

public:
    // Where the warning goes, in the dialog's coordinates: space the dialog's layout leaves empty.
    using Area = std::function<QRect()>;
    using StateSource = bool (*)();

    // The warning is a child of the dialog outside its layout, so showing it moves nothing.
    CapsLockWarning(QWidget* dialog, const QList<QLineEdit*>& fields, Area area);

    // Where the lock state comes from; capsLockOn() unless a test puts in its own.
    static void setStateSource(StateSource source);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update(bool fieldHasFocus);

    QLabel* m_label;
    Area m_area;
};

} // namespace tokenprompt

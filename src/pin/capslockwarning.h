// A short warning shown beside a PIN dialog's fields while one of them has the focus and Caps Lock is on.
#pragma once

#include <QList>
#include <QObject>
#include <QRect>

#include <functional>
#include <optional>

class QKeyEvent;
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
    // Where the lock state comes from: the Lock bit that key events carry, where they carry one, and
    // a read between key events, where the windowing system allows one.
    struct StateSource
    {
        std::optional<bool> (*ofKeyEvent)(const QKeyEvent& event);
        std::optional<bool> (*now)();
    };

    // The warning is a child of the dialog outside its layout, so showing it moves nothing.
    CapsLockWarning(QWidget* dialog, const QList<QLineEdit*>& fields, Area area);

    // The platform's own source unless a test puts in its own; a default StateSource{} restores it.
    static void setStateSource(StateSource source);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followKey(const QKeyEvent& event);
    void update(bool fieldHasFocus);

    QLabel* m_label;
    Area m_area;
    // The last state learnt; on Wayland nothing is known before the first key in a PIN field.
    bool m_locked = false;
};

} // namespace tokenprompt

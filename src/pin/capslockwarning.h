// A short warning shown beside a PIN dialog's fields while one of them has the focus and Caps Lock is on.
#pragma once

#include <QHash>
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

class Announcer;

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

    // What a field's accessible description says besides the warning; while the warning shows, every
    // field's description ends with it, for a screen reader that reads the focused field again.
    void setFieldDescription(QLineEdit* field, const QString& description);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followKey(const QKeyEvent& event);
    void update(bool fieldHasFocus);
    // Sets each field's description, and sends its change event, only where it changes.
    void describeFields();

    QLabel* m_label;
    // Speaks the warning when it appears; screen readers do not speak the changed descriptions.
    Announcer* m_announcer;
    Area m_area;
    QList<QLineEdit*> m_fields;
    QHash<QLineEdit*, QString> m_descriptions;
    // The last state learnt; on Wayland nothing is known before the first key in a PIN field.
    bool m_locked = false;
};

} // namespace tokenprompt

// Keeps input methods away from a PIN field: a PIN is sensitive hidden text, typed by direct key presses.
#include "pin/pininputguard.h"

#include <QEvent>
#include <QInputMethodQueryEvent>
#include <QLineEdit>

namespace tokenprompt {

namespace {

constexpr Qt::InputMethodHints kPinHints =
    Qt::ImhSensitiveData | Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;

// Qt 6's line edit answers input method queries (its text included) even with WA_InputMethodEnabled off,
// and asks for an on-screen keyboard on every key release: both are stopped before the field sees them.
class PinInputGuard : public QObject
{
public:
    explicit PinInputGuard(QLineEdit* field) : QObject(field) { field->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::InputMethodQuery: {
            auto* query = static_cast<QInputMethodQueryEvent*>(event);
            if (query->queries() & Qt::ImEnabled)
                query->setValue(Qt::ImEnabled, false);
            if (query->queries() & Qt::ImHints)
                query->setValue(Qt::ImHints, static_cast<int>(kPinHints));
            query->accept();
            return true;
        }
        case QEvent::InputMethod:
        case QEvent::RequestSoftwareInputPanel:
            return true;
        default:
            return false;
        }
    }
};

} // namespace

void guardPinField(QLineEdit* field)
{
    field->setAttribute(Qt::WA_InputMethodEnabled, false);
    field->setInputMethodHints(kPinHints);
    new PinInputGuard(field);
}

} // namespace tokenprompt

// Keeps what is typed into hidden-text fields (PIN fields) off the accessibility bus.
#include "accessibility/hiddentextevents.h"

#include <QAccessible>
#include <QLineEdit>
#include <QStyle>

namespace tokenprompt {

namespace {

QAccessible::UpdateHandler previousHandler = nullptr;
bool installed = false;

void maskHiddenText(QAccessibleEvent* event);

// Without a handler of its own, Qt hands events to the platform's bridge; a handler replaces that
// path, so an event goes on to the handler before ours or, when there was none, back through Qt.
void passOn(QAccessibleEvent* event)
{
    if (previousHandler) {
        previousHandler(event);
        return;
    }
    // Whatever handler sits on top (ours, or one installed after ours that passed the event on) is
    // put back as it was.
    const QAccessible::UpdateHandler top = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(top);
}

const QLineEdit* hiddenTextField(QAccessibleEvent* event)
{
    const auto* field = qobject_cast<const QLineEdit*>(event->object());
    return field && field->echoMode() != QLineEdit::Normal ? field : nullptr;
}

// As many of the field's own mask characters as the text had characters.
QString masks(const QLineEdit* field, const QString& text)
{
    if (text.isEmpty())
        return QString();
    const int mask = field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field);
    return QString(text.size(), QChar(static_cast<char16_t>(mask)));
}

void maskHiddenText(QAccessibleEvent* event)
{
    const QLineEdit* field = hiddenTextField(event);
    if (!field) {
        passOn(event);
        return;
    }
    QObject* object = event->object();
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto* typed = static_cast<QAccessibleTextInsertEvent*>(event);
        QAccessibleTextInsertEvent masked(object, typed->changePosition(),
                                          masks(field, typed->textInserted()));
        masked.setCursorPosition(typed->cursorPosition());
        passOn(&masked);
        break;
    }
    case QAccessible::TextRemoved: {
        const auto* typed = static_cast<QAccessibleTextRemoveEvent*>(event);
        QAccessibleTextRemoveEvent masked(object, typed->changePosition(),
                                          masks(field, typed->textRemoved()));
        masked.setCursorPosition(typed->cursorPosition());
        passOn(&masked);
        break;
    }
    case QAccessible::TextUpdated: {
        const auto* typed = static_cast<QAccessibleTextUpdateEvent*>(event);
        QAccessibleTextUpdateEvent masked(object, typed->changePosition(), masks(field, typed->textRemoved()),
                                          masks(field, typed->textInserted()));
        masked.setCursorPosition(typed->cursorPosition());
        passOn(&masked);
        break;
    }
    default:
        // Caret, selection, focus and state events carry positions, never text.
        passOn(event);
        break;
    }
}

} // namespace

void maskHiddenTextEvents()
{
    if (installed)
        return;
    installed = true;
    previousHandler = QAccessible::installUpdateHandler(&maskHiddenText);
}

} // namespace tokenprompt

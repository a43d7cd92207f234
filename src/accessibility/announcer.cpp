// Speaks a short text through screen readers while the user types elsewhere.
#include "accessibility/announcer.h"

#include "accessibility/curatedaccessible.h"

#include <QAccessibleObject>
#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace tokenprompt {

namespace {

class NotificationAccessible : public QAccessibleObject
{
public:
    NotificationAccessible(Announcer* announcer, QWidget* window)
        : QAccessibleObject(announcer), m_announcer(announcer), m_window(window)
    {
    }

    // The application's, not the window's: screen readers would speak the window again, with its
    // loose texts, as the way to the notification.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QWindow* window() const override { return m_window ? m_window->windowHandle() : nullptr; }
    QString text(QAccessible::Text which) const override
    {
        return which == QAccessible::Name && m_announcer ? m_announcer->text() : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override { return {}; }

private:
    QPointer<Announcer> m_announcer;
    QPointer<QWidget> m_window;
};

} // namespace

Announcer::Announcer(QWidget* window) : QObject(window)
{
    setObjectName(QStringLiteral("announcer"));
    setAccessibleInterface(this,
                           [this, window](QObject*) { return new NotificationAccessible(this, window); });
}

void Announcer::announce(const QString& text)
{
    m_text = text;
    if (text.isEmpty())
        return;
    QAccessibleEvent appeared(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&appeared);
    emit announced(text);
}

} // namespace tokenprompt

// Records what screen readers are told: every accessibility event a test's windows send, with the role
// and name of its object as they are when it is sent. The events still go on to Qt's own handling.
#pragma once

#include <QAccessible>
#include <QList>
#include <QString>

namespace testsupport {

struct SentEvent
{
    QAccessible::Event type;
    QAccessible::Role role;
    QString name;
};

class AccessibleEvents
{
public:
    AccessibleEvents()
    {
        sent().clear();
        previous() = QAccessible::installUpdateHandler(&record);
    }
    ~AccessibleEvents() { QAccessible::installUpdateHandler(previous()); }
    AccessibleEvents(const AccessibleEvents&) = delete;
    AccessibleEvents& operator=(const AccessibleEvents&) = delete;

    void clear() { sent().clear(); }

    // Names of the objects of a role that sent events of a type, in order.
    QStringList names(QAccessible::Event type, QAccessible::Role role) const
    {
        QStringList found;
        for (const SentEvent& event : sent()) {
            if (event.type == type && event.role == role)
                found << event.name;
        }
        return found;
    }

private:
    static QList<SentEvent>& sent()
    {
        static QList<SentEvent> events;
        return events;
    }
    static QAccessible::UpdateHandler& previous()
    {
        static QAccessible::UpdateHandler handler = nullptr;
        return handler;
    }
    static void record(QAccessibleEvent* event)
    {
        if (QAccessibleInterface* accessible = event->accessibleInterface())
            sent().append({event->type(), accessible->role(), accessible->text(QAccessible::Name)});
        if (previous())
            previous()(event);
    }
};

} // namespace testsupport

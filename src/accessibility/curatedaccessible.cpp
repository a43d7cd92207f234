// Accessible interfaces of our own for chosen widgets.
#include "accessibility/curatedaccessible.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

namespace tokenprompt {

namespace {

// The key is the object's address, never dereferenced here. Being a function's static, the table
// is built on first use, whatever the order in which other statics start.
QHash<QObject*, InterfaceMaker>& makers()
{
    static QHash<QObject*, InterfaceMaker> table;
    return table;
}

QAccessibleInterface* makeChosenInterface(const QString& /*className*/, QObject* object)
{
    // Qt may ask once for each class name up the inheritance chain; the lookup is by object, so
    // the name doesn't matter. Null passes the query on to Qt's other factories.
    const auto found = makers().constFind(object);
    return found == makers().constEnd() ? nullptr : (*found)(object);
}

} // namespace

void setAccessibleInterface(QObject* object, const InterfaceMaker& maker)
{
    // The static's initializer runs once, so later calls don't install the factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&makeChosenInterface);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    // Qt keeps an interface once made (an accessibility event made one if a screen reader already
    // listens): drop it, so that the next query comes to the factory.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(object))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    makers().insert(object, maker);
    // Without this, a new object allocated at the same address would get the old one's maker.
    QObject::connect(object, &QObject::destroyed, [object] { makers().remove(object); });
}

CuratedAccessible::CuratedAccessible(QWidget* widget, QAccessible::Role role, Children children)
    : QAccessibleWidget(widget, role), m_children(std::move(children))
{
}

int CuratedAccessible::childCount() const
{
    // The list is asked for anew at each call, so count and indices follow what the function
    // returns now.
    return static_cast<int>(m_children().size());
}

QAccessibleInterface* CuratedAccessible::child(int index) const
{
    const QList<QAccessibleInterface*> children = m_children();
    return index >= 0 && index < children.size() ? children.at(index) : nullptr;
}

int CuratedAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    // Compares pointers, giving -1 for an interface not in the list; the cast only matches the
    // list's element type.
    return static_cast<int>(m_children().indexOf(const_cast<QAccessibleInterface*>(child)));
}

QAccessibleInterface* CuratedAccessible::childAt(int x, int y) const
{
    // Where children overlap, the earlier in reading order wins.
    for (QAccessibleInterface* child : m_children()) {
        if (child->rect().contains(x, y))
            return child;
    }
    return nullptr;
}

QList<QAccessibleInterface*> CuratedAccessible::of(const QList<QWidget*>& widgets)
{
    QList<QAccessibleInterface*> interfaces;
    for (QWidget* widget : widgets) {
        // A widget without an interface is skipped, so the result can be shorter than the input.
        if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget))
            interfaces.append(accessible);
    }
    return interfaces;
}

QList<QAccessibleInterface*> CuratedAccessible::childrenBut(const QWidget* parent,
                                                            const QList<QWidget*>& leftOut)
{
    QList<QWidget*> shown;
    // The null name matches any child. Hidden children stay in unless the caller leaves them out.
    for (QWidget* child : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow() && !leftOut.contains(child))
            shown.append(child);
    }
    return of(shown);
}

} // namespace tokenprompt

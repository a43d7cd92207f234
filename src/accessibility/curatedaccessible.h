// Accessible interfaces of our own for chosen widgets: the children a screen reader is shown, and
// interfaces that stand for something the widgets only draw.
#pragma once

#include <QAccessibleWidget>
#include <QList>

#include <functional>

namespace tokenprompt {

// Makes the interface that assistive technology gets for one object; it replaces Qt's own. Call it
// while building the window: an interface Qt made already is dropped, so the next query makes ours.
using InterfaceMaker = std::function<QAccessibleInterface*(QObject*)>;
void setAccessibleInterface(QObject* object, const InterfaceMaker& maker);

// A widget whose accessible children are a chosen list, in the order a screen reader should read
// them: decoration, duplicates and widgets hidden under others are left out.
class CuratedAccessible : public QAccessibleWidget
{
public:
    using Children = std::function<QList<QAccessibleInterface*>()>;

    CuratedAccessible(QWidget* widget, QAccessible::Role role, Children children);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    // Interfaces of widgets, for a Children list.
    static QList<QAccessibleInterface*> of(const QList<QWidget*>& widgets);
    // Interfaces of the parent's child widgets, in Qt's order, but those left out (and windows).
    static QList<QAccessibleInterface*> childrenBut(const QWidget* parent, const QList<QWidget*>& leftOut);

private:
    Children m_children;
};

} // namespace tokenprompt

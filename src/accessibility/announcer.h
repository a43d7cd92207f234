// Speaks a short text through screen readers while the user types elsewhere: a state that appears
// (Caps Lock on) or changes (the PIN's strength).
#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace tokenprompt {

// Screen readers speak a notification that appears, whatever has the focus; a changed name or
// description of another object they pass over, and Qt hands them the object instead of the text of a
// changed description. So each announcement is a notification that appears, once. The notification is
// a child of the application, not of the window: a screen reader that walks the window does not find
// it again, and does not speak the window again on the way to it.
class Announcer : public QObject
{
    Q_OBJECT

public:
    // window: the window whose application speaks; the announcer is its child.
    explicit Announcer(QWidget* window);

    // Screen readers say text once, now. An empty text says nothing.
    void announce(const QString& text);
    // What was announced last.
    QString text() const { return m_text; }

signals:
    // Each announcement, as screen readers are given it.
    void announced(const QString& text);

private:
    QString m_text;
};

} // namespace tokenprompt

// A short warning shown beside a PIN dialog's fields while one of them has the focus and Caps Lock is on.
#include "pin/capslockwarning.h"

#include "accessibility/announcer.h"
#include "accessibility/curatedaccessible.h"
#include "multilang/qtcatalogue.h"
#include "platform/capslock.h"
#include "text/compiledinresources.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <utility>

namespace tokenprompt {

namespace {

std::optional<bool> platformLockBitOf(const QKeyEvent& event)
{
    if (!keyEventsCarryXkbState())
        return std::nullopt;
    return lockBitOf(event);
}

const CapsLockWarning::StateSource kPlatformSource{&platformLockBitOf, &capsLockOn};

// The warning as shown is not presented to screen readers: they speak it when it appears and find it
// in the fields' descriptions, and would read it again as loose text of the dialog.
class AnnouncedElsewhere : public QAccessibleWidget
{
public:
    explicit AnnouncedElsewhere(QWidget* label) : QAccessibleWidget(label, QAccessible::StaticText) {}
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
};

CapsLockWarning::StateSource& stateSource()
{
    static CapsLockWarning::StateSource source = kPlatformSource;
    return source;
}

} // namespace

CapsLockWarning::CapsLockWarning(QWidget* dialog, const QList<QLineEdit*>& fields, Area area)
    : QObject(dialog), m_label(new QLabel(dialog)), m_announcer(new Announcer(dialog)),
      m_area(std::move(area)), m_fields(fields)
{
    m_label->setObjectName(QStringLiteral("label_capsLock"));
    setAccessibleInterface(
        m_label, [](QObject* label) { return new AnnouncedElsewhere(static_cast<QWidget*>(label)); });
    tokenprompt::setLabelText(m_label, tokenprompt::catalogueText(30093, "大写锁定已打开"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setStyleSheet(QStringLiteral("color: #d52816;"));
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->hide();
    for (QLineEdit* field : fields)
        field->installEventFilter(this);
}

void CapsLockWarning::setFieldDescription(QLineEdit* field, const QString& description)
{
    m_descriptions.insert(field, description);
    describeFields();
}

void CapsLockWarning::describeFields()
{
    for (QLineEdit* field : std::as_const(m_fields)) {
        QStringList parts(m_descriptions.value(field));
        if (!m_label->isHidden())
            parts << m_label->text();
        parts.removeAll(QString());
        const QString description = parts.join(QStringLiteral("; "));
        if (field->accessibleDescription() != description)
            field->setAccessibleDescription(description);
    }
}

void CapsLockWarning::setStateSource(StateSource source)
{
    stateSource() = source.ofKeyEvent && source.now ? source : kPlatformSource;
}

bool CapsLockWarning::eventFilter(QObject* watched, QEvent* event)
{
    // Caps Lock itself arrives as a key press in the focused field, so key events catch its toggling.
    switch (event->type()) {
    case QEvent::FocusIn:
        // No key event yet: read the state where the windowing system allows, else keep the last one.
        m_locked = stateSource().now().value_or(m_locked);
        update(true);
        break;
    case QEvent::FocusOut:
        update(false);
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        followKey(*static_cast<QKeyEvent*>(event));
        update(static_cast<QWidget*>(watched)->hasFocus());
        break;
    default:
        break;
    }
    return false;
}

void CapsLockWarning::followKey(const QKeyEvent& event)
{
    const std::optional<bool> bit = stateSource().ofKeyEvent(event);
    if (!bit) {
        m_locked = stateSource().now().value_or(m_locked);
        return;
    }
    // A key event carries the state from before its key. Caps Lock locks on its press and unlocks on
    // its release, so its press tells the state to come and its release tells nothing new.
    if (event.key() == Qt::Key_CapsLock) {
        if (event.type() == QEvent::KeyPress)
            m_locked = !*bit;
        return;
    }
    m_locked = *bit;
}

void CapsLockWarning::update(bool fieldHasFocus)
{
    const bool show = fieldHasFocus && m_locked;
    if (show == !m_label->isHidden())
        return;
    if (show) {
        // Placed when shown: the layout has settled by then.
        m_label->setGeometry(m_area());
        m_label->raise();
        m_label->show();
        m_announcer->announce(m_label->text());
    } else {
        m_label->hide();
    }
    describeFields();
}

} // namespace tokenprompt

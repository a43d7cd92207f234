// What the keys pressed in a PIN field become: composed characters for dead keys and Compose, and a
// hint, seen and heard, for keys that enter nothing.
#include "pin/pinkeys.h"

#include "accessibility/announcer.h"
#include "multilang/qtcatalogue.h"
#include "platform/keycompose.h"
#include "text/compiledinresources.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace tokenprompt {

namespace {

QString fullHint()
{
    return catalogueText(30110, "密码已达最大长度，多余的按键未输入");
}

QString refusedKeyHint()
{
    return catalogueText(30111, "此按键不能用于输入密码");
}

// Stands in the field for a dead key or Compose that composed nothing. No PIN may hold it, so OK refuses
// the entry with a notice, as it refuses any character that no answer can carry; a masked field shows
// it as one more character, which BackSpace takes away.
constexpr QChar kNotComposed{0xfffd};

} // namespace

PinKeys::PinKeys(QWidget* dialog, const QList<QLineEdit*>& fields, Area area)
    : QObject(dialog), m_hint(new QLabel(dialog)), m_announcer(new Announcer(dialog)), m_area(std::move(area))
{
    m_hint->setObjectName(QStringLiteral("label_pinHint"));
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    m_hint->setStyleSheet(QStringLiteral("color: #d52816;"));
    m_hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hint->hide();
    for (QLineEdit* field : fields) {
        m_owned.push_back(std::make_unique<KeyComposer>());
        m_composers.insert(field, m_owned.back().get());
        field->installEventFilter(this);
        // Typed and pasted text alike: whatever the length limit cuts off.
        connect(field, &QLineEdit::inputRejected, this, [this] { showHint(fullHint()); });
        // Room again, or a fresh start: the hint has said what it had to. It stays while a key that
        // composed nothing stands in the field.
        connect(field, &QLineEdit::textEdited, this, [this, field] {
            const QString text = field->text(); // shares the field's characters, copies none
            if (text.size() < field->maxLength() && !text.contains(kNotComposed))
                hideHint();
        });
    }
}

PinKeys::~PinKeys() = default;

bool PinKeys::eventFilter(QObject* watched, QEvent* event)
{
    // Looked up as an object: a field being destroyed still sends events, but is no line edit any more.
    KeyComposer* composer = m_composers.value(watched);
    if (!composer)
        return false;
    if (event->type() == QEvent::FocusOut) {
        composer->reset();
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* field = static_cast<QLineEdit*>(watched);
    const auto* key = static_cast<QKeyEvent*>(event);
    // AltGr (the third level) is no such modifier: the keys it gives are characters.
    const bool shortcut = (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0;
    switch (composer->feed(key->nativeVirtualKey(), shortcut)) {
    case KeyComposer::Step::Pass:
        return false;
    case KeyComposer::Step::Composing:
    case KeyComposer::Step::Withdrawn:
        return true;
    case KeyComposer::Step::Cancelled:
        // Never the bare letter alone: the user meant another character, or none.
        notComposed(field);
        return false;
    case KeyComposer::Step::Refused:
        notComposed(field);
        return true;
    case KeyComposer::Step::Composed: {
        // Entered as typed text is: over the selection, within the length limit (which says when it
        // cuts), and refused on OK like any typed character that a PIN cannot carry.
        const QString text = composer->composed();
        composer->reset();
        field->insert(text);
        return true;
    }
    }
    return false;
}

void PinKeys::notComposed(QLineEdit* field)
{
    field->insert(QString(kNotComposed));
    showHint(refusedKeyHint());
}

void PinKeys::tell(const QString& text)
{
    if (text.isEmpty())
        hideHint();
    else
        showHint(text);
}

void PinKeys::stand(const QString& text)
{
    m_standing = text;
    tell(text);
}

void PinKeys::showHint(const QString& text)
{
    setLabelText(m_hint, text);
    m_hint->setGeometry(m_area());
    m_hint->raise();
    m_hint->show();
    // Spoken each time: a key that enters nothing makes no sound of its own.
    m_announcer->announce(text);
}

void PinKeys::hideHint()
{
    if (m_standing.isEmpty()) {
        m_hint->hide();
        return;
    }
    // Back to the hint that stays, said once already: not spoken again.
    setLabelText(m_hint, m_standing);
    m_hint->setGeometry(m_area());
}

} // namespace tokenprompt

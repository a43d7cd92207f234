// What the keys pressed in a PIN field become: composed characters for dead keys and Compose, and a
// hint, seen and heard, for keys that enter nothing.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QRect>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QWidget;

namespace tokenprompt {

class Announcer;
class KeyComposer;

class PinKeys : public QObject
{
    Q_OBJECT

public:
    // Where the hint goes, in the dialog's coordinates: space the dialog's layout leaves empty.
    using Area = std::function<QRect()>;

    // The fields take no input method (see pininputguard.h), so without this a dead key would enter
    // nothing and leave the next letter bare, and Compose would enter the letters of its sequence.
    // Here a sequence enters what the desktop's compose table makes of it, as in any other field.
    PinKeys(QWidget* dialog, const QList<QLineEdit*>& fields, Area area);
    ~PinKeys() override;

    QLabel* hint() const { return m_hint; }
    // Shows the text in the hint's place and speaks it; an empty text hides the hint.
    void tell(const QString& text);
    // The same for a hint that stays: the keys' own hints show over it for a while, then it comes back,
    // until the same is called with an empty text.
    void stand(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A sequence that composes nothing spoils the entry, seen and heard, rather than leave what follows
    // it bare.
    void notComposed(QLineEdit* field);
    void showHint(const QString& text);
    void hideHint();

    QLabel* m_hint;
    // The hint that stays, if any.
    QString m_standing;
    Announcer* m_announcer;
    Area m_area;
    // One sequence at a time for each field; a field that loses the focus forgets its sequence.
    QHash<QObject*, KeyComposer*> m_composers;
    std::vector<std::unique_ptr<KeyComposer>> m_owned;
};

} // namespace tokenprompt

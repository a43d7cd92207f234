// Dead keys and Compose sequences, composed by the desktop's compose table for the user's locale.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

struct xkb_compose_state;

namespace tokenprompt {

// Follows one field's key presses through the compose table, as a line edit with an input method
// would, for fields that take no input method. Key presses are given as keysyms (the native virtual
// key of a key event on X11 and Wayland).
class KeyComposer
{
public:
    enum class Step
    {
        Pass,      // the key takes no part in a sequence (or is a shortcut, which ends one): it goes to the
                   // field as it is
        Composing, // the key began or continued a sequence: it enters nothing
        Composed,  // the key ended a sequence: composed() enters in its place
        Withdrawn, // BackSpace or Escape took back the sequence begun: the key does nothing else
        Cancelled, // the key broke off a sequence that composes nothing: what was typed is not what the
                   // field would hold, so the entry must be refused; the key then goes as it is
        Refused,   // a dead key or Compose with no compose table to follow it: the entry must be refused
    };

    // Loads the table of the locale that LC_ALL, LC_CTYPE or LANG names (as C programs find it); for a
    // locale whose table is not UTF-8 (which the library cannot read) or that has none, the UTF-8 table
    // of the same language, else that of C.UTF-8, as the desktop's other programs compose with.
    KeyComposer();
    ~KeyComposer();
    KeyComposer(const KeyComposer&) = delete;
    KeyComposer& operator=(const KeyComposer&) = delete;

    bool hasTable() const { return m_state != nullptr; }
    // A shortcut is a key pressed with Control or Alt (not AltGr): it takes no part in a sequence and
    // ends the one begun, which enters nothing.
    Step feed(std::uint32_t keysym, bool shortcut = false);
    // The text of the last Composed step.
    QString composed() const;
    // Forgets a sequence begun.
    void reset();

    // Dead keys and the Compose key.
    static bool startsSequence(std::uint32_t keysym);

private:
    struct Table;
    std::unique_ptr<Table> m_table;
    xkb_compose_state* m_state = nullptr;
};

} // namespace tokenprompt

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
        Pass,      // the key takes no part in a sequence: it goes to the field as it is
        Composing, // the key began or continued a sequence: it enters nothing
        Composed,  // the key ended a sequence: composed() enters in its place
        Cancelled, // the key broke a sequence off: the sequence enters nothing, the key goes in as it is
        Refused,   // a dead key or Compose with no compose table to follow it: it enters nothing
    };

    // Loads the table of the locale that LC_ALL, LC_CTYPE or LANG names (as C programs find it).
    KeyComposer();
    ~KeyComposer();
    KeyComposer(const KeyComposer&) = delete;
    KeyComposer& operator=(const KeyComposer&) = delete;

    bool hasTable() const { return m_state != nullptr; }
    Step feed(std::uint32_t keysym);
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

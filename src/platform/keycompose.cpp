// Dead keys and Compose sequences, composed by the desktop's compose table for the user's locale.
#include "platform/keycompose.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <mbedtls/platform_util.h>

#include <cstdlib>

namespace tokenprompt {

namespace {

// The locale whose compose table applies, named as setlocale would find it from the environment.
const char* composeLocale()
{
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return "C";
}

} // namespace

struct KeyComposer::Table
{
    xkb_context* context = nullptr;
    xkb_compose_table* table = nullptr;
    ~Table()
    {
        xkb_compose_table_unref(table);
        xkb_context_unref(context);
    }
};

KeyComposer::KeyComposer() : m_table(std::make_unique<Table>())
{
    m_table->context = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
    if (!m_table->context)
        return;
    m_table->table =
        xkb_compose_table_new_from_locale(m_table->context, composeLocale(), XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (m_table->table)
        m_state = xkb_compose_state_new(m_table->table, XKB_COMPOSE_STATE_NO_FLAGS);
}

KeyComposer::~KeyComposer()
{
    xkb_compose_state_unref(m_state);
}

bool KeyComposer::startsSequence(std::uint32_t keysym)
{
    return keysym == XKB_KEY_Multi_key ||
           (keysym >= XKB_KEY_dead_grave && keysym <= XKB_KEY_dead_longsolidusoverlay);
}

KeyComposer::Step KeyComposer::feed(std::uint32_t keysym)
{
    if (!m_state)
        return startsSequence(keysym) ? Step::Refused : Step::Pass;
    // Modifier keys take no part: they neither begin nor break a sequence.
    if (xkb_compose_state_feed(m_state, keysym) == XKB_COMPOSE_FEED_IGNORED)
        return Step::Pass;
    switch (xkb_compose_state_get_status(m_state)) {
    case XKB_COMPOSE_COMPOSING:
        return Step::Composing;
    case XKB_COMPOSE_COMPOSED:
        return Step::Composed;
    case XKB_COMPOSE_CANCELLED:
        xkb_compose_state_reset(m_state);
        return Step::Cancelled;
    case XKB_COMPOSE_NOTHING:
        break;
    }
    return Step::Pass;
}

QString KeyComposer::composed() const
{
    if (!m_state || xkb_compose_state_get_status(m_state) != XKB_COMPOSE_COMPOSED)
        return QString();
    // A composed character may be one of a PIN: its bytes are wiped once they are in the text.
    char utf8[64] = {};
    xkb_compose_state_get_utf8(m_state, utf8, sizeof utf8);
    QString text = QString::fromUtf8(utf8);
    mbedtls_platform_zeroize(utf8, sizeof utf8);
    return text;
}

void KeyComposer::reset()
{
    if (m_state)
        xkb_compose_state_reset(m_state);
}

} // namespace tokenprompt

// Dead keys and Compose sequences, composed by the desktop's compose table for the user's locale.
#include "platform/keycompose.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <mbedtls/platform_util.h>

#include <cstdlib>
#include <string>

#include <strings.h>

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

// Whether the locale's character set is UTF-8: the part between '.' and a '@' modifier.
bool namesUtf8(const std::string& locale)
{
    const std::size_t dot = locale.find('.');
    if (dot == std::string::npos)
        return false;
    const std::string codeset = locale.substr(dot + 1, locale.find('@', dot) - dot - 1);
    return strcasecmp(codeset.c_str(), "UTF-8") == 0 || strcasecmp(codeset.c_str(), "utf8") == 0;
}

// The library reads UTF-8 tables only: another locale's table loads as nothing, or without its
// non-ASCII results, so that its dead keys would enter nothing and leave the next letter bare.
xkb_compose_table* loadTable(xkb_context* context)
{
    const std::string locale = composeLocale();
    const std::string sameLanguage = locale.substr(0, locale.find_first_of(".@")) + ".UTF-8";
    for (const std::string& name :
         {namesUtf8(locale) ? locale : sameLanguage, sameLanguage, std::string("C.UTF-8")}) {
        if (xkb_compose_table* table =
                xkb_compose_table_new_from_locale(context, name.c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS))
            return table;
    }
    return nullptr;
}

bool withdraws(std::uint32_t keysym)
{
    return keysym == XKB_KEY_BackSpace || keysym == XKB_KEY_Escape;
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
    m_table->table = loadTable(m_table->context);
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

KeyComposer::Step KeyComposer::feed(std::uint32_t keysym, bool shortcut)
{
    if (shortcut) {
        reset();
        return Step::Pass;
    }
    if (!m_state)
        return startsSequence(keysym) ? Step::Refused : Step::Pass;
    if (withdraws(keysym) && xkb_compose_state_get_status(m_state) == XKB_COMPOSE_COMPOSING) {
        xkb_compose_state_reset(m_state);
        return Step::Withdrawn;
    }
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

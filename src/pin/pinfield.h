// Taking a PIN field's text as the Latin-1 bytes the token expects, into a buffer that is wiped after use,
// and emptying the field so that its text does not stay behind.
#pragma once

#include "pin/pinpolicy.h"
#include "platform/securebuffer.h"

#include <QLineEdit>
#include <QString>

#include <mbedtls/platform_util.h>

namespace tokenprompt {

// What readPinBytes returns for a text that holds a character a PIN may not (isPinCharacter).
inline constexpr int kNotAPin = -1;

// One byte per character, of the character's value, followed by zero bytes; returns their number. A
// text holding any character that a PIN may not hold gives kNotAPin and leaves the buffer wiped: it is
// refused whole, never sent with a stand-in for that character. So does a text too long for the buffer
// (the fields' limit keeps it from coming), rather than be cut. The bytes are taken straight from the
// field's own text, so no other copy of the PIN is made.
template <std::size_t N> int readPinBytes(const QLineEdit* field, SecureBuffer<N>& out)
{
    out.wipe();
    const QString text = field->text(); // shares the field's characters, copies none
    if (static_cast<std::size_t>(text.size()) >= N)
        return kNotAPin;
    std::size_t count = 0;
    for (const QChar c : text) {
        if (!isPinCharacter(c.unicode())) {
            out.wipe();
            return kNotAPin;
        }
        out.data()[count++] = static_cast<unsigned char>(c.unicode());
    }
    return static_cast<int>(count);
}

// Empties the field and overwrites the characters it held. setText, unlike clear(), also drops the
// field's undo records, which hold each typed character. Once the field has let go of its text, this
// function normally holds the only reference to it and wipes it in place before it is freed (were the
// text still shared, data() would wipe a copy of its own, and no harm done).
inline void clearPinField(QLineEdit* field)
{
    QString text = field->text();
    field->setText(QString());
    if (!text.isEmpty())
        mbedtls_platform_zeroize(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
}

} // namespace tokenprompt

// Taking a PIN field's text as the Latin-1 bytes the token expects, into a buffer that is wiped after use.
#pragma once

#include "platform/securebuffer.h"

#include <QByteArray>
#include <QLineEdit>

#include <mbedtls/platform_util.h>

namespace tokenprompt {

// One byte per character (characters outside Latin-1 become '?'), followed by zero bytes.
// Returns the number of bytes copied; the temporary copy of the text is wiped.
template <std::size_t N> int readPinBytes(const QLineEdit* field, SecureBuffer<N>& out)
{
    QByteArray bytes = field->text().toLatin1();
    const std::size_t count = out.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    mbedtls_platform_zeroize(bytes.data(), static_cast<std::size_t>(bytes.size()));
    return static_cast<int>(count);
}

} // namespace tokenprompt

// Shared set-up of the status view tests: the fixed /tmp paths the views use, and the images.
#pragma once

#include "platform/paths.h"

#include <QByteArray>
#include <QChar>
#include <QFile>
#include <QString>
#include <unistd.h>

namespace viewtest {

// Writes a fixed-path file afresh (a planted link is removed first, never followed).
inline bool writeFixedFile(const char* path, const QByteArray& content)
{
    ::unlink(path);
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// One code point as a string. Not QString::fromUcs4, which drops a byte order mark at the start: U+FEFF
// came out as nothing.
inline QString codePoint(char32_t c)
{
    QString text;
    if (QChar::requiresSurrogates(c)) {
        text += QChar(QChar::highSurrogate(c));
        text += QChar(QChar::lowSurrogate(c));
    } else {
        text += QChar(static_cast<char16_t>(c));
    }
    return text;
}

// Removes what the views and the tests leave at the fixed paths.
inline void removeFixedPaths()
{
    ::unlink(tokenprompt::paths::kChannel);
    ::unlink(tokenprompt::paths::kTransactionFile);
    ::unlink(tokenprompt::paths::kPromptFile);
}

} // namespace viewtest

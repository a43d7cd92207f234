// Generated transaction files for the view's invariant tests: seeded, so that a failure can be
// replayed, with the bytes a careless or hostile middleware may write.
#pragma once

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>

namespace viewtest {

// Pieces a field is made of: ordinary text in several scripts, digits with separators, and the bytes
// and characters that have hidden, cut, reordered or moved parts of rows before.
inline const QList<QByteArray>& fieldPieces()
{
    static const QList<QByteArray> pieces = {"Li Na",
                                             "100.00",
                                             "9,999.00",
                                             " ",
                                             "  ",
                                             "\t",
                                             "-",
                                             "1 000 000.00",
                                             "6222 0000 1234 5678",
                                             "\xD7\xA9",
                                             "\xD7\x97\xD7\xA9\xD7\x91\xD7\x95\xD7\x9F",
                                             "\xD8\xAD\xD8\xB3\xD8\xA7\xD8\xA8",
                                             "\xE4\xBA\xA4\xE6\x98\x93",
                                             "black",
                                             "<b>x</b>",
                                             "<br>",
                                             "&amp;",
                                             "\r",
                                             QByteArray("\0", 1),
                                             "\a",
                                             "\xE2\x80\xAE",
                                             "\xE2\x81\xA6",
                                             "\xE2\x80\x8B",
                                             "\xE2\x80\xA8",
                                             "\xE2\x80\xA9",
                                             "\xEF\xBF\xBC",
                                             "\xEF\xB7\x90",
                                             "\xEF\xBF\xBF",
                                             "\xE2\x83\x9D",
                                             "\xCC\xB8",
                                             "\xFF\xFE",
                                             "\xE2\x82",
                                             ":",
                                             "\xEF\xBC\x9A",
                                             "\xE2\x80\xA6",
                                             "\xF0\x9F\x98\x80",
                                             "\xEF\xBB\xBF",
                                             "\xF0\x9D\x9F\x8F\xF0\x9D\x9F\x8E",
                                             "\xD9\xA1\xD9\xA2 \xD9\xA3\xD9\xA4",
                                             "\xDB\xB1\xDB\xB2-\xDB\xB3",
                                             QByteArray(300, 'w'),
                                             QByteArray(1500, 'v')};
    return pieces;
}

inline QByteArray generatedField(QRandomGenerator& random, int maxPieces)
{
    QByteArray field;
    const int count = random.bounded(maxPieces + 1);
    for (int i = 0; i < count; ++i)
        field += fieldPieces().at(random.bounded(static_cast<int>(fieldPieces().size())));
    return field;
}

// A transaction file of up to maxRows lines: most of them "label:value", some emphasised, some
// without a colon, CR LF or no line end at the end, now and then a lone BEL.
inline QByteArray generatedTransaction(QRandomGenerator& random, int maxRows)
{
    QByteArray file;
    const int rows = 1 + random.bounded(maxRows);
    for (int i = 0; i < rows; ++i) {
        QByteArray label = generatedField(random, 2);
        label.replace(':', "");
        file += "F" + QByteArray::number(i) + label;
        if (random.bounded(8) != 0)
            file += ":" + generatedField(random, 4);
        if (random.bounded(4) == 0)
            file += "black";
        file += random.bounded(6) == 0 ? "\r\n" : "\n";
    }
    if (random.bounded(10) == 0)
        file += "\a";
    return file;
}

} // namespace viewtest

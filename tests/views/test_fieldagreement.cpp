// The client library's row encoder and the transaction view agree on every character: the encoder
// refuses a field exactly when the view would not show it as given.
#include "client/rowencoder.h"
#include "views/transactionrows.h"

#include "viewtestsupport.h"

#include <QtTest>

#include <string>

namespace {

std::string utf8(char32_t c)
{
    return viewtest::codePoint(c).toUtf8().toStdString();
}

bool encoderTakes(const std::string& value)
{
    const tp_row row{"Field", value.c_str(), 0};
    std::string out;
    std::size_t bad = 0;
    return tokenprompt::client::encodeTransactionRows(&row, 1, out, &bad) ==
           tokenprompt::client::TextProblem::None;
}

bool viewShowsAsGiven(const std::string& value)
{
    // Decoded after a byte of its own, which is then taken off: QString::fromUtf8 drops a byte order
    // mark at the start of what it decodes.
    const std::string shielded = "x" + value;
    return tokenprompt::shownField(value) == QString::fromStdString(shielded).mid(1);
}

} // namespace

class TestFieldAgreement : public QObject
{
    Q_OBJECT

private slots:
    void everyCharacter_data();
    void everyCharacter();
};

void TestFieldAgreement::everyCharacter_data()
{
    QTest::addColumn<QByteArray>("before"); // what the character follows in the value
    QTest::newRow("at the start") << QByteArray();
    QTest::newRow("after a letter") << QByteArray("a");
    QTest::newRow("after a digit") << QByteArray("1");
}

// Every code point but the surrogates (which UTF-8 cannot carry), in each context.
void TestFieldAgreement::everyCharacter()
{
    QFETCH(QByteArray, before);
    int disagreements = 0;
    QStringList firstFew;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const std::string value = before.toStdString() + utf8(c) + "x";
        if (encoderTakes(value) != viewShowsAsGiven(value)) {
            ++disagreements;
            if (firstFew.size() < 10)
                firstFew << QString::number(static_cast<uint>(c), 16);
        }
    }
    QVERIFY2(disagreements == 0,
             qPrintable(QString::number(disagreements) + " code points, such as U+" + firstFew.join(", U+")));
}

QTEST_MAIN(TestFieldAgreement)
#include "test_fieldagreement.moc"

// The client library's pure parts: the row encoder, read back by the view's own reader, and the
// answer decoder.
#include "client/answerdecoder.h"
#include "client/rowencoder.h"
#include "views/transactionfile.h"

#include <QtTest>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <mbedtls/des.h>

using namespace tokenprompt;
using namespace tokenprompt::client;

// Feeds tables of good and bad rows, prompts and answers to the encoder, the prompt check and the
// decoder, and compares the results with the outcomes listed. Encoded rows go through readBack(),
// so writer and reader must agree on one format. Answers come either as fixed ciphertext or from
// cipher(), which uses the same kKey that is handed to the decoder. TextProblem is registered as a
// metatype because the tables carry it as a column that QFETCH reads back.
Q_DECLARE_METATYPE(tokenprompt::client::TextProblem)

namespace {

// Shared by cipher() and decodeAnswer(). The two rows with fixed hex answers are tied to these
// bytes: with another key they would fail, while rows built by cipher() would follow the change.
const unsigned char kKey[kDes3KeySize] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                          0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10,
                                          0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67};

// Enciphers the text's bytes, zero bytes inside included, padded with zeros to whole blocks.
QByteArray cipher(const QByteArray& plaintext)
{
    QByteArray padded = plaintext;
    // Text already a multiple of eight gets no padding, so 8 bytes stay one block and 10 bytes
    // become 16.
    while (padded.size() % 8)
        padded += '\0';
    QByteArray out(padded.size(), '\0');
    mbedtls_des3_context context;
    mbedtls_des3_init(&context);
    mbedtls_des3_set3key_enc(&context, kKey);
    // The ECB call handles exactly one 8-byte block, and no state passes from one block to the
    // next.
    for (int i = 0; i < padded.size(); i += 8)
        mbedtls_des3_crypt_ecb(&context, reinterpret_cast<const unsigned char*>(padded.constData()) + i,
                               reinterpret_cast<unsigned char*>(out.data()) + i);
    mbedtls_des3_free(&context);
    return out;
}

// Parses the text through an in-memory stream, since the reader takes a FILE*. The stream is
// opened for reading only, which is why the const_cast leads to no write, and the text must
// outlive it.
TransactionRows readBack(const std::string& text)
{
    std::FILE* file = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    TransactionRows rows = readTransactionRows(file);
    std::fclose(file);
    return rows;
}

} // namespace

class TestClientCore : public QObject
{
    Q_OBJECT

private slots:
    void rowProblems_data()
    {
        QTest::addColumn<QByteArray>("label");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("emphasised");
        QTest::addColumn<TextProblem>("problem");
        const QByteArray longValue = QByteArray("\xe4\xb8\xad").repeated(680); // 2040 bytes
        QTest::newRow("plain") << QByteArray("Payee") << QByteArray("Li Na") << 0 << TextProblem::None;
        QTest::newRow("colons in the value")
            << QByteArray("Time") << QByteArray("12:30:00") << 0 << TextProblem::None;
        QTest::newRow("CJK and emphasis")
            << QByteArray("金额") << QByteArray("¥100.00") << 1 << TextProblem::None;
        QTest::newRow("marker prefix at the end")
            << QByteArray("A") << QByteArray("blac") << 1 << TextProblem::None;
        QTest::newRow("colon in label")
            << QByteArray("Payee:Mallory") << QByteArray("x") << 0 << TextProblem::ColonInLabel;
        QTest::newRow("line feed") << QByteArray("Amount") << QByteArray("1\nPayee:Mallory") << 0
                                   << TextProblem::ControlCharacter;
        QTest::newRow("carriage return")
            << QByteArray("A") << QByteArray("1\r") << 0 << TextProblem::ControlCharacter;
        QTest::newRow("bell") << QByteArray("\aA") << QByteArray("1") << 0 << TextProblem::ControlCharacter;
        QTest::newRow("tab") << QByteArray("A") << QByteArray("1\t2") << 0 << TextProblem::ControlCharacter;
        QTest::newRow("delete") << QByteArray("A") << QByteArray("1\x7f") << 0
                                << TextProblem::ControlCharacter;
        QTest::newRow("C1 next line")
            << QByteArray("A") << QByteArray("1\xc2\x85x") << 0 << TextProblem::ControlCharacter;
        QTest::newRow("line separator")
            << QByteArray("A") << QByteArray("1\xe2\x80\xa8x") << 0 << TextProblem::ControlCharacter;
        QTest::newRow("right-to-left override") << QByteArray("A")
                                                << QByteArray("\xe2\x80\xae"
                                                              "001")
                                                << 0 << TextProblem::ControlCharacter;
        QTest::newRow("marker in value")
            << QByteArray("Item") << QByteArray("blackboard") << 0 << TextProblem::MarkerInText;
        QTest::newRow("marker word in label, emphasised or not")
            << QByteArray("blacklist") << QByteArray("no") << 1 << TextProblem::None;
        QTest::newRow("overlong form")
            << QByteArray("A") << QByteArray("\xc0\xba") << 0 << TextProblem::NotUtf8;
        QTest::newRow("surrogate") << QByteArray("A") << QByteArray("\xed\xa0\x80") << 0
                                   << TextProblem::NotUtf8;
        QTest::newRow("cut sequence")
            << QByteArray("A") << QByteArray("\xe4\xb8") << 0 << TextProblem::NotUtf8;
        QTest::newRow("Latin-1 byte")
            << QByteArray("A") << QByteArray("caf\xe9") << 0 << TextProblem::NotUtf8;
        // label, colon, value, line feed: 1 + 1 + 2040 + 1 = 2043 fits; with the marker it does not.
        QTest::newRow("longest line") << QByteArray("A") << longValue << 0 << TextProblem::None;
        QTest::newRow("line too long") << QByteArray("A") << longValue << 1 << TextProblem::TooLong;
        // A combining mark is shown as itself only on a letter: elsewhere it would change a number.
        QTest::newRow("mark on a separator")
            << QByteArray("Amount") << QByteArray("1,\u20DD00.00 EUR") << 0 << TextProblem::ControlCharacter;
        QTest::newRow("mark at a field's start")
            << QByteArray("\u0338Fee") << QByteArray("1") << 0 << TextProblem::ControlCharacter;
        QTest::newRow("marks on letters")
            << QByteArray("Caf\u0065\u0301") << QByteArray("\u05E9\u05B8\u05C1") << 0 << TextProblem::None;
        // Styled mathematical digits and letters look bold in a plain row; other scripts' digits are digits.
        QTest::newRow("mathematical bold digits")
            << QByteArray("Amount") << QByteArray("\U0001D7CF\U0001D7CE\U0001D7CE") << 0
            << TextProblem::ControlCharacter;
        QTest::newRow("mathematical bold letters") << QByteArray("\U0001D40F\U0001D41A\U0001D432")
                                                   << QByteArray("1") << 0 << TextProblem::ControlCharacter;
        QTest::newRow("Arabic-Indic digits")
            << QByteArray("Account") << QByteArray("\u0661\u0662 \u0663\u0664-\u06F5") << 0
            << TextProblem::None;
        QTest::newRow("byte order mark at a field's start")
            << QByteArray("\xEF\xBB\xBF"
                          "BOM")
            << QByteArray("first") << 0 << TextProblem::ControlCharacter;
        // One blank is shown as it is; two or more in a row are one mark that counts them.
        QTest::newRow("blanks one by one")
            << QByteArray(" Pay ee ") << QByteArray(" 1 000.00 ") << 0 << TextProblem::None;
        QTest::newRow("two blanks in a value")
            << QByteArray("Amount") << QByteArray("  9,999.00") << 1 << TextProblem::BlankRun;
        QTest::newRow("two blanks in a label")
            << QByteArray("Pay  ee") << QByteArray("Li") << 0 << TextProblem::BlankRun;
        // The view shows a field whole up to 1024 UTF-16 units, and cuts a longer one.
        QTest::newRow("longest field") << QByteArray("A") << QByteArray(1024, 'v') << 0 << TextProblem::None;
        QTest::newRow("field cut by the view")
            << QByteArray("A") << QByteArray(1025, 'v') << 0 << TextProblem::TooLong;
        QTest::newRow("longest label") << QByteArray(1024, 'l') << QByteArray("v") << 0 << TextProblem::None;
        QTest::newRow("label cut by the view")
            << QByteArray(1025, 'l') << QByteArray("v") << 0 << TextProblem::TooLong;
        QTest::newRow("characters beyond U+FFFF count two")
            << QByteArray("A") << QByteArray("\xf0\x9f\x98\x80").repeated(500) + QByteArray(25, 'v') << 0
            << TextProblem::TooLong;
        // The bits of flags but TP_ROW_EMPHASISED are a later version's: a row with one is refused,
        // never shown without it.
        QTest::newRow("reserved flag")
            << QByteArray("Payee") << QByteArray("Li Na") << 2 << TextProblem::Reserved;
        QTest::newRow("emphasised and a reserved flag")
            << QByteArray("Payee") << QByteArray("Li Na") << 3 << TextProblem::Reserved;
        QTest::newRow("highest flag")
            << QByteArray("Payee") << QByteArray("Li Na") << int(0x80000000u) << TextProblem::Reserved;
        QTest::newRow("500 characters beyond U+FFFF and 24 more fit")
            << QByteArray("A") << QByteArray("\xf0\x9f\x98\x80").repeated(500) + QByteArray(24, 'v') << 0
            << TextProblem::None;
    }

    // Every row either reads back exactly as given through the view's reader, or is refused.
    void rowProblems()
    {
        QFETCH(QByteArray, label);
        QFETCH(QByteArray, value);
        QFETCH(int, emphasised);
        QFETCH(TextProblem, problem);
        const tp_row rows[] = {{"First", "1", 0},
                               {label.constData(), value.constData(), static_cast<unsigned>(emphasised)},
                               {"Last", "2", TP_ROW_EMPHASISED}};
        std::string text;
        std::size_t badRow = 99;
        QCOMPARE(encodeTransactionRows(rows, 3, text, &badRow), problem);
        if (problem != TextProblem::None) {
            QCOMPARE(badRow, std::size_t{1});
            QVERIFY(text.empty());
            return;
        }
        const TransactionRows read = readBack(text);
        QCOMPARE(read.rows.size(), std::size_t{3});
        QVERIFY(!read.rowsLeftOut);
        for (std::size_t i = 0; i < 3; ++i) {
            QCOMPARE(QByteArray::fromStdString(read.rows[i].label), QByteArray(rows[i].label) + ":");
            QCOMPARE(QByteArray::fromStdString(read.rows[i].value), QByteArray(rows[i].value));
            QCOMPARE(read.rows[i].emphasised, rows[i].flags == TP_ROW_EMPHASISED);
        }
    }

    void rowCount()
    {
        // One row more than the limit, so the same array serves for the largest accepted count and
        // the first refused one.
        std::vector<tp_row> rows(kMaxRows + 1, tp_row{"L", "v", 0});
        std::string text;
        std::size_t badRow = 0;
        QCOMPARE(encodeTransactionRows(rows.data(), kMaxRows, text, &badRow), TextProblem::None);
        const TransactionRows read = readBack(text);
        QCOMPARE(read.rows.size(), kMaxRows);
        QVERIFY(!read.rowsLeftOut);
        // Too many rows are refused outright, not cut down to the first kMaxRows.
        QCOMPARE(encodeTransactionRows(rows.data(), kMaxRows + 1, text, &badRow), TextProblem::TooManyRows);
        // Rows 0 to 2 stay valid, so the reported index must be 3, counted from zero.
        rows[3].value = nullptr;
        QCOMPARE(encodeTransactionRows(rows.data(), 5, text, &badRow), TextProblem::Missing);
        QCOMPARE(badRow, std::size_t{3});
        // A null array is accepted when the count is zero, and gives empty text.
        QCOMPARE(encodeTransactionRows(nullptr, 0, text, &badRow), TextProblem::None);
        QVERIFY(text.empty());
    }

    void prompts_data()
    {
        QTest::addColumn<QByteArray>("prompt");
        QTest::addColumn<TextProblem>("problem");
        // A line feed is allowed in a prompt, though a row refuses it; the carriage return below
        // is refused in both.
        QTest::newRow("two lines") << QByteArray("Press OK\non your token") << TextProblem::None;
        QTest::newRow("empty") << QByteArray("") << TextProblem::Missing;
        QTest::newRow("carriage return") << QByteArray("a\r\nb") << TextProblem::ControlCharacter;
        QTest::newRow("longest") << QByteArray(int(kMaxPromptBytes), 'p') << TextProblem::None;
        QTest::newRow("too long") << QByteArray(int(kMaxPromptBytes) + 1, 'p') << TextProblem::TooLong;
        QTest::newRow("not UTF-8") << QByteArray("\xff") << TextProblem::NotUtf8;
    }

    void prompts()
    {
        QFETCH(QByteArray, prompt);
        QFETCH(TextProblem, problem);
        // For the empty row constData() still points at a terminating zero, so this tests an empty
        // string and not a null pointer.
        QCOMPARE(checkPromptText(prompt.constData()), problem);
    }

    void answers_data()
    {
        QTest::addColumn<bool>("change");
        QTest::addColumn<QByteArray>("bytes");
        // The size of the first buffer, terminating zero included: 21 leaves room for 20
        // characters.
        QTest::addColumn<int>("firstSize");
        QTest::addColumn<int>("decoded");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        const int pin = int(Decoded::Pin);
        const int bad = int(Decoded::Malformed);
        // Fixed ciphertext checks the decoder independently of cipher(), whose own mistakes could
        // otherwise cancel out.
        QTest::newRow("documented verify") << false << QByteArray::fromHex("60ceafbf912fb174") << 21 << pin
                                           << QByteArray("482916") << QByteArray();
        QTest::newRow("documented change") << true << QByteArray::fromHex("734d4eb73225b8304e4269c32c88897a")
                                           << 21 << pin << QByteArray("old123") << QByteArray("new45678");
        // The last plus separates the PINs, so the old one may contain plus signs and the new one
        // may not.
        QTest::newRow("change, plus in old PIN") << true << cipher("a+b+c123+new999") << 21 << pin
                                                 << QByteArray("a+b+c123") << QByteArray("new999");
        // Cancelling arrives as these five plain bytes, not enciphered, and only an exact match
        // counts, as the next row shows.
        QTest::newRow("cancel") << false << QByteArray("close") << 21 << int(Decoded::Cancelled)
                                << QByteArray() << QByteArray();
        QTest::newRow("close with a line feed")
            << false << QByteArray("close\n") << 21 << bad << QByteArray() << QByteArray();
        QTest::newRow("empty") << false << QByteArray() << 21 << bad << QByteArray() << QByteArray();
        QTest::newRow("not whole blocks")
            << false << QByteArray(12, 'x') << 21 << bad << QByteArray() << QByteArray();
        // The explicit length 7 keeps the text after the zero byte. The literal is split because
        // "\03" and the digits after it would be read as one octal escape.
        QTest::newRow("zero inside") << false
                                     << cipher(QByteArray("12\0"
                                                          "3456",
                                                          7))
                                     << 21 << bad << QByteArray() << QByteArray();
        QTest::newRow("all padding") << false << cipher(QByteArray(8, '\0')) << 21 << bad << QByteArray()
                                     << QByteArray();
        // Ten characters need eleven bytes with the terminating zero; the nine in the next row
        // fill the ten bytes exactly.
        QTest::newRow("does not fit")
            << false << cipher("0123456789") << 10 << bad << QByteArray() << QByteArray();
        QTest::newRow("just fits") << false << cipher("012345678") << 10 << pin << QByteArray("012345678")
                                   << QByteArray();
        QTest::newRow("change without plus")
            << true << cipher("old123new456") << 21 << bad << QByteArray() << QByteArray();
        QTest::newRow("change, empty new")
            << true << cipher("old123+") << 21 << bad << QByteArray() << QByteArray();
        QTest::newRow("change, empty old")
            << true << cipher("+new456") << 21 << bad << QByteArray() << QByteArray();
        // 264 bytes are 33 whole blocks, so the check for whole blocks alone would not refuse
        // this.
        QTest::newRow("longer than any answer")
            << false << QByteArray(264, 'x') << 21 << bad << QByteArray() << QByteArray();
    }

    void answers()
    {
        QFETCH(bool, change);
        QFETCH(QByteArray, bytes);
        QFETCH(int, firstSize);
        QFETCH(int, decoded);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        char a[64];
        char b[64];
        // Filling with 'x' makes bytes the decoder did not write stand out from the zeros it must
        // write.
        std::memset(a, 'x', sizeof a);
        std::memset(b, 'x', sizeof b);
        const Decoded got = decodeAnswer(change ? AnswerKind::ChangePin : AnswerKind::Pin, kKey,
                                         reinterpret_cast<const unsigned char*>(bytes.constData()),
                                         std::size_t(bytes.size()), a, std::size_t(firstSize), b, sizeof b);
        QCOMPARE(int(got), decoded);
        // Reads up to the first zero, so for malformed and cancelled answers the buffer must begin
        // with one.
        QCOMPARE(QByteArray(a), first);
        if (change)
            QCOMPARE(QByteArray(b), second);
        // Every byte of the given buffers is written: zeros around the PIN, never left as they were.
        for (int i = int(std::strlen(a)); i < firstSize; ++i)
            QCOMPARE(a[i], '\0');
        // The byte just past the stated size must be untouched; firstSize has to stay below 64 for
        // this index to be valid.
        QCOMPARE(a[firstSize], 'x');
    }
};

// Runs without a GUI application, so no display is needed. The .moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestClientCore)
#include "test_clientcore.moc"

// Tests of the PIN cipher against known answers, its padding, and round trips through the client library's
// decipher.
#include "channel/pincipher.h"
#include "client/answerdecoder.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

using namespace tokenprompt;

namespace {

// The three-key example key of the published TDEA examples: K1 K2 K3.
const QByteArray kKeyHex = "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123";

// Decodes the 48 hex digits to the 24 bytes of the key. Callers keep the result in a variable of
// their own, because asKey only points into it.
QByteArray keyBytes()
{
    return QByteArray::fromHex(kKeyHex);
}

// The pointer borrows the array's storage, so the array has to outlive the cipher call and stay
// unchanged meanwhile.
const unsigned char* asKey(const QByteArray& key)
{
    return reinterpret_cast<const unsigned char*>(key.constData());
}

// Enciphers text from a zero-filled 100-byte buffer, as the dialogs do.
QByteArray encipher(const QByteArray& text)
{
    const QByteArray key = keyBytes();
    unsigned char plaintext[100] = {};
    // At most 99 of the 100 bytes are filled, so a zero terminator is left whatever the length of
    // the text.
    std::memcpy(plaintext, text.constData(), static_cast<std::size_t>(qMin(text.size(), 99)));
    unsigned char out[128];
    // Filled with 0xAA, not zero, so that a byte counted in the result but not written shows up in
    // a comparison.
    std::memset(out, 0xAA, sizeof out);
    const int n = des3EncryptWithKey(asKey(key), plaintext, out);
    // Keeps just the n bytes the cipher reports, so the size of the result is the padded length
    // that paddedLength checks.
    return QByteArray(reinterpret_cast<const char*>(out), n);
}

} // namespace

class TestPinCipher : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a slot ending in _data first, then calls the slot of the plain name once for
    // each row added.
    void knownAnswers_data();
    void knownAnswers();
    void paddedLength_data();
    void paddedLength();
    void equalBlocksGiveEqualCiphertext();
    void roundTripThroughPeerDecipher();
    void tooLongTextIsRefused();
    void writesNothingBeyondTheResult();
    void processKeyCipher();
};

// Expected ciphertexts from `openssl enc -des-ede3 -nopad -K <key>` on the zero-padded text; the first
// row is the published TDEA example ("The qufck brown fox jump").
void TestPinCipher::knownAnswers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("cipherHex");
    QTest::newRow("published example") << QByteArray("The qufck brown fox jump")
                                       << QByteArray("a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900");
    QTest::newRow("6 characters") << QByteArray("123456") << QByteArray("344df28c4f44cc5c");
    // A text that fills its block gets no padding block: 8 characters stay 8 bytes.
    QTest::newRow("8 characters, no extra block") << QByteArray("12345678") << QByteArray("e184c00b08d473aa");
    // The first 8 bytes equal the row above, since each block is enciphered by itself; the second
    // block is '9' and seven zeros.
    QTest::newRow("9 characters") << QByteArray("123456789")
                                  << QByteArray("e184c00b08d473aaac2e2290add76c4c");
    QTest::newRow("20 characters") << QByteArray("abcdefghijklmnopqrst")
                                   << QByteArray("26dd04fa6b92e8513a17869dbda22005da7c7b969cbd4833");
    // Two texts of 20 characters and the plus sign make 41 bytes, so the sixth block holds one
    // character and seven zeros.
    QTest::newRow("41-byte change plaintext")
        << QByteArray("old-pin-twenty-chars+NEW-PIN-twenty-chars")
        << QByteArray("010f137030da614150b275e19837bdbd6c0c7aae312b51ea1d8837b0750af7e7e8ae43f0056005e5d705"
                      "4f43c3475321");
}

void TestPinCipher::knownAnswers()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, cipherHex);
    QCOMPARE(encipher(text).toHex(), cipherHex);
}

void TestPinCipher::paddedLength_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("expected");
    // No block to fill gives 0, the same value that a refused text gives.
    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("6") << 6 << 8;
    QTest::newRow("8") << 8 << 8;
    QTest::newRow("9") << 9 << 16;
    QTest::newRow("20") << 20 << 24;
    QTest::newRow("41") << 41 << 48;
    // Twelve full blocks; tooLongTextIsRefused tries the next length, 97.
    QTest::newRow("96, the most") << 96 << 96;
}

void TestPinCipher::paddedLength()
{
    QFETCH(int, length);
    QFETCH(int, expected);
    QCOMPARE(encipher(QByteArray(length, 'p')).size(), expected);
}

void TestPinCipher::equalBlocksGiveEqualCiphertext()
{
    // Three equal blocks must encipher alike, so neither the position nor the preceding block may
    // enter the result. The second call at the end shows that nothing varies from call to call.
    const QByteArray cipher = encipher("ABCDEFGHABCDEFGHABCDEFGH");
    QCOMPARE(cipher.size(), 24);
    QCOMPARE(cipher.mid(8, 8), cipher.left(8));
    QCOMPARE(cipher.mid(16, 8), cipher.left(8));
    QCOMPARE(encipher("ABCDEFGHABCDEFGHABCDEFGH"), cipher);
}

void TestPinCipher::roundTripThroughPeerDecipher()
{
    const QByteArray key = keyBytes();
    for (int length = 1; length <= 96; ++length) {
        QByteArray text;
        // The remainder lies in 0 to 254, so each byte is 1 to 255: a zero would end the text
        // early. For length 1 the single byte is 2.
        for (int i = 0; i < length; ++i)
            text += static_cast<char>(1 + (i * 37 + length) % 255);
        const QByteArray cipher = encipher(text);
        unsigned char plain[96];
        QVERIFY(client::des3DecryptWithKey(asKey(key),
                                           reinterpret_cast<const unsigned char*>(cipher.constData()),
                                           static_cast<std::size_t>(cipher.size()), plain));
        const QByteArray deciphered(reinterpret_cast<const char*>(plain), cipher.size());
        // The padding is not stripped by the decipher: 9 characters come back as 16 bytes, the
        // text and seven zeros.
        QCOMPARE(deciphered, text + QByteArray(cipher.size() - length, '\0'));
    }
}

void TestPinCipher::tooLongTextIsRefused()
{
    // Calls the cipher directly, because the whole output buffer is examined afterwards: a refusal
    // returns 0 and must leave all 200 bytes as they were.
    const QByteArray key = keyBytes();
    unsigned char plaintext[200] = {};
    std::memset(plaintext, 'x', 97);
    unsigned char out[200] = {};
    QCOMPARE(des3EncryptWithKey(asKey(key), plaintext, out), 0);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out), 200), QByteArray(200, '\0'));
}

// Bytes after the terminator that are not zero do not leak into the padding.
void TestPinCipher::writesNothingBeyondTheResult()
{
    const QByteArray key = keyBytes();
    unsigned char plaintext[64];
    std::memset(plaintext, 'G', sizeof plaintext);
    // Copies seven bytes, the six characters and their terminator; the other 57 stay 'G'. The
    // known answer for "123456" then comes out only if the padding is made of zeros and not read
    // from the buffer.
    std::memcpy(plaintext, "123456", 7);
    unsigned char out[64];
    std::memset(out, 0xAA, sizeof out);
    QCOMPARE(des3EncryptWithKey(asKey(key), plaintext, out), 8);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out), 8).toHex(), QByteArray("344df28c4f44cc5c"));
    // Bytes 8 to 63 must still hold the filler, so one block was written and no more.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out) + 8, 56), QByteArray(56, '\xAA'));
}

void TestPinCipher::processKeyCipher()
{
    unsigned char plaintext[64] = "123456";
    unsigned char out[64] = {};
    // des3_encrypt takes no key argument and uses the one PinKey holds for the process. Wiping
    // first makes sure that the call below meets no key and returns 0.
    PinKey::wipe();
    QCOMPARE(des3_encrypt(plaintext, out), 0);

    QTemporaryDir dir;
    const QString path = dir.filePath("pin.key");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Mode 0600 is one that PinKey accepts, whatever the umask left on the new file.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    file.write(kKeyHex + "\n");
    // Closing flushes the buffered digits, which load would otherwise not find in the file.
    file.close();
    std::string problem;
    QVERIFY2(PinKey::load(QFile::encodeName(path).constData(), &problem), problem.c_str());
    QCOMPARE(des3_encrypt(plaintext, out), 8);
    // The file holds the same key as keyBytes, so the answer is that of the "6 characters" row.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out), 8).toHex(), QByteArray("344df28c4f44cc5c"));

    PinKey::wipe();
    QVERIFY(!PinKey::isLoaded());
    // The storage stays readable after a wipe and must hold zeros, not the old key.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(PinKey::bytes()), kDes3KeySize), QByteArray(24, '\0'));
}

QTEST_GUILESS_MAIN(TestPinCipher)
#include "test_pincipher.moc"

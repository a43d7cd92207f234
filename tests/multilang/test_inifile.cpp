// Unit tests of the INI model: line rules, value decoding, loading, writing out and text conversion.
#include "multilang/inifile.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>
#include <vector>

using ostra::IniFile;
using ostra::IniSection;

namespace {

// Tests the INI model from the inside out: the string helpers, the reading of one line, then whole
// loads, whose result dump turns back into the bytes that Output writes. Each _data slot supplies
// the rows for the slot of the same name. Texts are compared as byte arrays of explicit length, so
// control and NUL bytes count. The value decoding is also compared with a reference made of
// ReplaceString passes. The conversion tests work under a chosen LC_CTYPE and put the old one back
// at their end.
QByteArray bytes(const std::string& text)
{
    return QByteArray(text.data(), static_cast<int>(text.size()));
}

// The whole model as Output writes it, without the final NUL; empty for an empty model.
QByteArray dump(const IniFile& file)
{
    // The first call, with a null buffer, only measures; the second fills a buffer of just that
    // size. The size includes the final NUL, hence size - 1. An empty model gives 0 and must
    // return early, as a length of -1 makes QByteArray look for the end of the string itself.
    const long size = file.Output(nullptr);
    if (size == 0)
        return QByteArray();
    std::vector<char> buffer(static_cast<std::size_t>(size));
    file.Output(buffer.data());
    return QByteArray(buffer.data(), static_cast<int>(size - 1));
}

} // namespace

// Each test builds its own model. What the conversion tests share is process-wide: the locale,
// which they restore, and the state that ToStringW keeps, which they reset by passing 1.
class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void removeSpaceChar_data();
    void removeSpaceChar();
    void replaceString_data();
    void replaceString();
    void parseLine_data();
    void parseLine();
    void decodeValue_data();
    void decodeValue();
    void decodeEqualsReplacePasses();
    void load_data();
    void load();
    void failedLoadKeepsPreviousContent();
    void outputCountsAndBytes();
    void sectionKeysAndIds();
    void createAndGetSection();
    void toStringConversions();
    void toStringWKeepsStateBetweenCalls();
};

void TestIniFile::removeSpaceChar_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QByteArray>("expected");

    // Flag 1 trims the left end, 2 the right end, and 3 has both bits set. Space, tab and CR are
    // blanks.
    QTest::newRow("left") << QByteArray(" \ta ") << 1 << QByteArray("a ");
    QTest::newRow("right") << QByteArray(" a \r") << 2 << QByteArray(" a");
    QTest::newRow("both") << QByteArray("\r a b\t ") << 3 << QByteArray("a b");
    QTest::newRow("LF is not blank") << QByteArray("\n a \n") << 3 << QByteArray("\n a \n");
    // With nothing but blanks there is no character to trim up to, and the text stays whole
    // instead of becoming empty.
    QTest::newRow("blanks only stay") << QByteArray(" \t\r ") << 3 << QByteArray(" \t\r ");
    QTest::newRow("no flags") << QByteArray(" a ") << 0 << QByteArray(" a ");
    QTest::newRow("empty") << QByteArray() << 3 << QByteArray();
}

void TestIniFile::removeSpaceChar()
{
    QFETCH(QByteArray, text);
    QFETCH(int, flags);
    QFETCH(QByteArray, expected);

    std::string value = text.toStdString();
    ostra::RemoveSpaceChar(value, static_cast<unsigned long>(flags));
    QCOMPARE(bytes(value), expected);
}

void TestIniFile::replaceString_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("searched");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("every occurrence")
        << QByteArray("a-b-c") << QByteArray("-") << QByteArray("+") << QByteArray("a+b+c");
    // The run shrinks from four to one because each backslash produced pairs up with the next: 4,
    // 3, 2, 1.
    QTest::newRow("run of four backslashes gives one")
        << QByteArray("x\\\\\\\\y") << QByteArray("\\\\") << QByteArray("\\") << QByteArray("x\\y");
    // Removing the inner ab of aabb leaves a new ab, which is found and removed in turn.
    QTest::newRow("produced text is searched again")
        << QByteArray("aabb") << QByteArray("ab") << QByteArray() << QByteArray();
    QTest::newRow("absent") << QByteArray("abc") << QByteArray("x") << QByteArray("y") << QByteArray("abc");
    QTest::newRow("empty text") << QByteArray() << QByteArray("x") << QByteArray("y") << QByteArray();
    // The literal is split after \x01 because a hex escape takes in all hex digits that follow,
    // and the 2 is one.
    QTest::newRow("longer replacement") << QByteArray("1\x01"
                                                      "2")
                                        << QByteArray("\x01") << QByteArray("\\\\n") << QByteArray("1\\\\n2");
}

void TestIniFile::replaceString()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, searched);
    QFETCH(QByteArray, replacement);
    QFETCH(QByteArray, expected);

    std::string value = text.toStdString();
    ostra::ReplaceString(value, searched.toStdString(), replacement.toStdString());
    QCOMPARE(bytes(value), expected);
}

void TestIniFile::parseLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("nameOrKey");
    QTest::addColumn<QByteArray>("value");

    // Copied into ints because the kind column is an int, and QTest insists that the streamed type
    // matches the column's.
    const int header = IniFile::kSectionLine;
    const int key = IniFile::kKeyLine;
    const int comment = IniFile::kCommentLine;
    const int other = IniFile::kOtherLine;

    QTest::newRow("header") << QByteArray("[strings]") << header << QByteArray("strings") << QByteArray();
    QTest::newRow("header keeps inner blanks")
        << QByteArray("[ strings ]") << header << QByteArray(" strings ") << QByteArray();
    QTest::newRow("header with trailing note")
        << QByteArray("[strings] ; note") << header << QByteArray("strings") << QByteArray();
    // The name runs up to the last closing bracket, so a bracket may be part of it; the c behind
    // it is dropped.
    QTest::newRow("header cut at last bracket")
        << QByteArray("[a]b]c") << header << QByteArray("a]b") << QByteArray();
    QTest::newRow("indented header") << QByteArray(" \t[s]\r") << header << QByteArray("s") << QByteArray();
    // This line and the unclosed one below are both headers with an empty name. Load stops at
    // either, as its own rows show.
    QTest::newRow("empty header") << QByteArray("[]") << header << QByteArray() << QByteArray();
    QTest::newRow("header without bracket") << QByteArray("[open") << header << QByteArray() << QByteArray();
    QTest::newRow("hash comment") << QByteArray("# note") << comment << QByteArray() << QByteArray();
    QTest::newRow("indented semicolon comment")
        << QByteArray("  ; note=x") << comment << QByteArray() << QByteArray();
    QTest::newRow("key with blanks") << QByteArray("Key = Text") << key << QByteArray("Key")
                                     << QByteArray(" Text");
    QTest::newRow("key") << QByteArray("Key=Text") << key << QByteArray("Key") << QByteArray("Text");
    // A semicolon starts a comment only as the first character that is not blank; later in the
    // line it is plain text.
    QTest::newRow("note stays in value")
        << QByteArray("Key=Text ; note") << key << QByteArray("Key") << QByteArray("Text ; note");
    QTest::newRow("later equals in value")
        << QByteArray("a=b=c") << key << QByteArray("a") << QByteArray("b=c");
    // Only the key is trimmed. The value keeps the CR of a CRLF file, which then shows up in
    // Load's result.
    QTest::newRow("CR stays in value") << QByteArray("k=v\r") << key << QByteArray("k") << QByteArray("v\r");
    QTest::newRow("key trimmed both ends")
        << QByteArray("\t Key \t\r= v ") << key << QByteArray("Key") << QByteArray(" v ");
    QTest::newRow("empty key") << QByteArray("=Text") << key << QByteArray() << QByteArray("Text");
    QTest::newRow("empty value") << QByteArray("k=") << key << QByteArray("k") << QByteArray();
    QTest::newRow("no equals") << QByteArray("Text") << other << QByteArray() << QByteArray();
    QTest::newRow("blanks only") << QByteArray(" \t ") << other << QByteArray() << QByteArray();
    // The mark's three bytes come before the bracket, so the line does not start a header, and it
    // has no equals sign either.
    QTest::newRow("byte-order mark hides header")
        << QByteArray("\xEF\xBB\xBF[s]") << other << QByteArray() << QByteArray();
}

void TestIniFile::parseLine()
{
    QFETCH(QByteArray, line);
    QFETCH(int, kind);
    QFETCH(QByteArray, nameOrKey);
    QFETCH(QByteArray, value);

    // Both start empty, so the rows for comments and other lines expect that no text turns up in
    // them.
    std::string name;
    std::string text;
    QCOMPARE(IniFile::_ParseLine(line.toStdString(), name, text), kind);
    QCOMPARE(bytes(name), nameOrKey);
    QCOMPARE(bytes(text), value);
}

void TestIniFile::decodeValue_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("stored");

    QTest::newRow("newline") << QByteArray("a\\nb") << QByteArray("a\nb");
    QTest::newRow("carriage return") << QByteArray("a\\rb") << QByteArray("a\rb");
    QTest::newRow("tab") << QByteArray("a\\tb") << QByteArray("a\tb");
    // The written text is a, two backslashes, n, b. The first backslash escapes the second, so the
    // result holds a backslash and an n, not a newline.
    QTest::newRow("escaped backslash before n") << QByteArray("a\\\\nb") << QByteArray("a\\nb");
    QTest::newRow("escaped backslash before r") << QByteArray("a\\\\rb") << QByteArray("a\\rb");
    QTest::newRow("escaped backslash before t") << QByteArray("a\\\\tb") << QByteArray("a\\tb");
    QTest::newRow("double backslash") << QByteArray("C:\\\\dir") << QByteArray("C:\\dir");
    QTest::newRow("run of four") << QByteArray("x\\\\\\\\y") << QByteArray("x\\y");
    // The last two backslashes and the n form an escaped backslash before n, which is not a
    // newline. The run of three then shrinks to one, leaving a backslash and an n.
    QTest::newRow("run of three before n") << QByteArray("\\\\\\n") << QByteArray("\\n");
    QTest::newRow("other sequence stays") << QByteArray("\\q\\") << QByteArray("\\q\\");
    QTest::newRow("placeholder byte") << QByteArray("a\x01z") << QByteArray("a\\rz");
    QTest::newRow("several") << QByteArray("1\\n2\\t3\\r") << QByteArray("1\n2\t3\r");
    // Long values decode in one go (each took seconds when every replacement restarted the search).
    const int mega = 1 << 20;
    QTest::newRow("1 MB run of backslashes") << QByteArray(mega, '\\') << QByteArray("\\");
    QTest::newRow("1 MB run before n")
        << QByteArray("a") + QByteArray(mega, '\\') + "n" << QByteArray("a\\n");
    QTest::newRow("escaped backslashes before t, repeated")
        << QByteArray("\\\\t").repeated(mega / 3) << QByteArray("\\t").repeated(mega / 3);
    QTest::newRow("newlines, repeated") << QByteArray("\\n").repeated(mega / 2) << QByteArray(mega / 2, '\n');
    // Here the value grows: each byte becomes two, so 1 MB of input gives 2 MB.
    QTest::newRow("placeholder bytes, repeated")
        << QByteArray(mega, '\x01') << QByteArray("\\r").repeated(mega);
}

void TestIniFile::decodeValue()
{
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, stored);

    std::string key;
    std::string value;
    // The prefix makes the text a key line, since it is _ParseLine that decodes the value.
    QCOMPARE(IniFile::_ParseLine("k=" + written.toStdString(), key, value), int(IniFile::kKeyLine));
    QCOMPARE(bytes(value), stored);
}

// The decoding as ten ReplaceString passes, each over the whole value: the reference that the
// loader's own decoding must match byte for byte.
std::string decodeByReplacePasses(std::string value)
{
    // The order matters. For each letter, the form with an escaped backslash is first parked as
    // 0x01, so that the next pass cannot take its last two characters for a control character, and
    // is then put back. Pairs of backslashes come last: halved earlier, two backslashes and an n
    // would shrink to one and decode as a newline.
    static const char* const kPasses[][2] = {
        {"\\\\r", "\x01"}, {"\\r", "\r"},     {"\x01", "\\\\r"}, {"\\\\n", "\x01"}, {"\\n", "\n"},
        {"\x01", "\\\\n"}, {"\\\\t", "\x01"}, {"\\t", "\t"},     {"\x01", "\\\\t"}, {"\\\\", "\\"},
    };
    for (const auto& pass : kPasses)
        ostra::ReplaceString(value, pass[0], pass[1]);
    return value;
}

std::string decodeByLoader(const std::string& value)
{
    std::string key;
    std::string decoded;
    IniFile::_ParseLine("k=" + value, key, decoded);
    return decoded;
}

// Every value up to six bytes long over the bytes that matter to the escapes, then random longer ones.
void TestIniFile::decodeEqualsReplacePasses()
{
    // The backslash, the three escape letters and the placeholder byte, with a standing for any
    // byte that has no special meaning.
    static const char kAlphabet[] = {'\\', 'r', 'n', 't', '\x01', 'a'};
    const int letters = sizeof kAlphabet;
    std::string value;
    for (int length = 0; length <= 6; ++length) {
        // Becomes 6 to the power of length, at most 46656 for length 6; all lengths together make
        // 55987 values.
        int combinations = 1;
        for (int i = 0; i < length; ++i)
            combinations *= letters;
        for (int n = 0; n < combinations; ++n) {
            value.clear();
            // The digits of n in base 6 pick the letters, lowest digit first. For length 2, n = 8
            // gives the digits 2 and 1, which is the value nr.
            for (int i = 0, rest = n; i < length; ++i, rest /= letters)
                value += kAlphabet[rest % letters];
            QCOMPARE(bytes(decodeByLoader(value)), bytes(decodeByReplacePasses(value)));
        }
    }

    // The fixed seed repeats the same values in every run, so a failure can be reproduced. The
    // lengths run from 7 to 79, as bounded leaves out its upper end, and so go on where the full
    // search stopped.
    QRandomGenerator random(8);
    for (int round = 0; round < 20000; ++round) {
        value.clear();
        const int length = random.bounded(7, 80);
        for (int i = 0; i < length; ++i)
            value += kAlphabet[random.bounded(letters)];
        QCOMPARE(bytes(decodeByLoader(value)), bytes(decodeByReplacePasses(value)));
    }
}

void TestIniFile::load_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("model");

    // The model column is what dump returns: sections and keys in sorted order, not file order,
    // each line ended by CRLF.
    QTest::newRow("sorted on output") << QByteArray("[b]\nz=1\na=2\n[a]\nk=v\n") << true
                                      << QByteArray("[a]\r\nk=v\r\n[b]\r\na=2\r\nz=1\r\n");
    // Lines are split at LF alone. The header drops its CR with everything else behind the
    // bracket, but the value keeps it, and Output adds its own CRLF, hence two CRs in a row.
    QTest::newRow("CRLF keeps CR in values only")
        << QByteArray("[s]\r\nk=v\r\n\r\n") << true << QByteArray("[s]\r\nk=v\r\r\n");
    QTest::newRow("no final LF") << QByteArray("[s]\nk=v") << true << QByteArray("[s]\r\nk=v\r\n");
    QTest::newRow("ignored lines") << QByteArray("\n \t\n# c\n[s]\n ; x=1\ntext only\nk=v\n\n") << true
                                   << QByteArray("[s]\r\nk=v\r\n");
    QTest::newRow("reopened section") << QByteArray("[s]\na=1\n[t]\nx=2\n[s]\nb=3\n") << true
                                      << QByteArray("[s]\r\na=1\r\nb=3\r\n[t]\r\nx=2\r\n");
    QTest::newRow("same key in two sections")
        << QByteArray("[s]\nk=1\n[t]\nk=2\n") << true << QByteArray("[s]\r\nk=1\r\n[t]\r\nk=2\r\n");
    // A failed load is not rolled back: what was read before the bad line stays, a keeps its first
    // value, and c is never reached.
    QTest::newRow("duplicate key stops")
        << QByteArray("[s]\na=1\nb=2\na=3\nc=4\n") << false << QByteArray("[s]\r\na=1\r\nb=2\r\n");
    QTest::newRow("duplicate across reopen stops")
        << QByteArray("[s]\na=1\n[s]\na=2\n") << false << QByteArray("[s]\r\na=1\r\n");
    QTest::newRow("empty header stops")
        << QByteArray("[s]\na=1\n[]\nb=2\n") << false << QByteArray("[s]\r\na=1\r\n");
    QTest::newRow("header without bracket stops")
        << QByteArray("[s]\na=1\n[t\nb=2\n") << false << QByteArray("[s]\r\na=1\r\n");
    QTest::newRow("key before any header stops") << QByteArray("k=v\n[s]\n") << false << QByteArray();
    // The first line is not seen as a header, so k=v comes before any section and stops the load
    // with an empty model.
    QTest::newRow("byte-order mark before header")
        << QByteArray("\xEF\xBB\xBF[s]\nk=v\n") << false << QByteArray();
    QTest::newRow("empty section") << QByteArray("[e]\n") << true << QByteArray("[e]\r\n");
}

void TestIniFile::load()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, result);
    QFETCH(QByteArray, model);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("test.ini");
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(content);
    // Closing writes out the buffered bytes; before that Load might read a shorter file.
    out.close();

    IniFile fromFile;
    // The argument's type picks the overload: a std::string is the path of a file, while a const
    // char* is the INI text itself. Both have to give the same result and model.
    QCOMPARE(fromFile.Load(path.toStdString()), result);
    QCOMPARE(dump(fromFile), model);

    IniFile fromBuffer;
    QCOMPARE(fromBuffer.Load(content.constData()), result);
    QCOMPARE(dump(fromBuffer), model);
}

void TestIniFile::failedLoadKeepsPreviousContent()
{
    IniFile file;
    // A string literal is a const char*, so this is the content and not a path.
    QVERIFY(file.Load("[s]\nk=v"));
    IniSection* section = file.GetSection("s");
    QVERIFY(section);

    QTemporaryDir dir;
    QVERIFY(!file.Load(dir.filePath("missing.ini").toStdString()));
    QVERIFY(!file.Load(""));
    // The same pointer shows that the failed loads did not rebuild the section. The successful
    // load further down clears the model, so section must not be used after it.
    QCOMPARE(file.GetSection("s"), section);
    QCOMPARE(section->GetString("k"), std::string("v"));

    // An empty file is readable: it clears the model and succeeds.
    QFile empty(dir.filePath("empty.ini"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    QVERIFY(file.Load(empty.fileName().toStdString()));
    QVERIFY(!file.GetSection("s"));
    QCOMPARE(file.Output(nullptr), 0L);
}

void TestIniFile::outputCountsAndBytes()
{
    IniFile file;
    char untouched[4] = {'x', 'x', 'x', 'x'};
    QCOMPARE(file.Output(nullptr), 0L);
    // An empty model writes nothing, not even the final NUL, so a caller cannot count on the
    // buffer being terminated.
    QCOMPARE(file.Output(untouched), 0L);
    QCOMPARE(QByteArray(untouched, 4), QByteArray("xxxx"));

    file.CreateSection("s")->AddKeyValue("k", "v");
    const long size = file.Output(nullptr);
    // Five bytes for the header line, five for the key line, each with its CRLF, and one for the
    // final NUL.
    QCOMPARE(size, 11L);
    // Exactly the announced size, so a write past it shows up under the address sanitizer.
    std::vector<char> buffer(static_cast<std::size_t>(size), 'x');
    QCOMPARE(file.Output(buffer.data()), 11L);
    QCOMPARE(QByteArray(buffer.data(), 11), QByteArray("[s]\r\nk=v\r\n\0", 11));

    IniSection* section = file.GetSection("s");
    // A section writes only its key lines: no header and no final NUL, which the file's Output
    // adds.
    QCOMPARE(section->Output(nullptr), 5L);
    std::vector<char> sectionBuffer(5);
    QCOMPARE(section->Output(sectionBuffer.data()), 5L);
    QCOMPARE(QByteArray(sectionBuffer.data(), 5), QByteArray("k=v\r\n"));
}

void TestIniFile::sectionKeysAndIds()
{
    IniSection section("strings");
    QCOMPARE(section.GetName(), std::string("strings"));
    QVERIFY(section.AddKeyValue("k", "first"));
    // AddKeyValue refuses a key that exists and keeps its value, whereas SetString overwrites it
    // or creates the key.
    QVERIFY(!section.AddKeyValue("k", "second"));
    QCOMPARE(section.GetString("k"), std::string("first"));
    QVERIFY(section.SetString("k", "third"));
    QCOMPARE(section.GetString("k"), std::string("third"));
    QVERIFY(section.SetString("new", ""));
    QCOMPARE(section.GetString("new"), std::string());
    // Keys are case-sensitive. A missing key gives the marker, which keeps it apart from a key
    // whose stored value is empty.
    QCOMPARE(section.GetString("K"), std::string(ostra::kNotFoundMarker));
    QCOMPARE(std::string(ostra::kNotFoundMarker), std::string("DEFAULT_F94174A7C1D94A0E9D57739193CF18CC"));

    // A numeric id is stored as its plain decimal text, so 30019 and "30019" are one key. No
    // number is read back from the text: "030020" is a key that the id 30020 does not find.
    QVERIFY(section.AddKeyValue(30019UL, "by id"));
    QCOMPARE(section.GetString("30019"), std::string("by id"));
    QVERIFY(!section.AddKeyValue("30019", "again"));
    QVERIFY(section.AddKeyValue("030020", "padded"));
    QCOMPARE(section.GetString(30020UL), std::string(ostra::kNotFoundMarker));
    // 2^64 - 1, the largest id where unsigned long has 64 bits; it must not come out negative or
    // cut short.
    QVERIFY(section.AddKeyValue(18446744073709551615UL, "largest"));
    QCOMPARE(section.GetString("18446744073709551615"), std::string("largest"));
}

void TestIniFile::createAndGetSection()
{
    IniFile file;
    QVERIFY(!file.CreateSection(""));
    IniSection* created = file.CreateSection("strings");
    QVERIFY(created);
    // Creating a section that exists gives back the same object, so callers need not look it up
    // first.
    QCOMPARE(file.CreateSection("strings"), created);
    QCOMPARE(file.GetSection("strings"), created);
    QVERIFY(!file.GetSection("Strings"));

    // Load replaces the whole model, so the section created above is gone and its pointer must not
    // be used again. The blanks inside the brackets belong to the new name.
    QVERIFY(file.Load("[ strings ]\nk=v\n"));
    QVERIFY(!file.GetSection("strings"));
    QVERIFY(file.GetSection(" strings "));
    file.ClearUp();
    QVERIFY(!file.GetSection(" strings "));
}

void TestIniFile::toStringConversions()
{
    // Copied at once, because the returned string belongs to the C library and a later setlocale
    // call may overwrite it.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        QSKIP("no C.UTF-8 locale");

    const std::string utf8 = "\xE7\xA1\xAE\xE5\xAE\x9A"; // U+786E U+5B9A
    const std::wstring wide = L"\u786E\u5B9A";
    QVERIFY(ostra::ToStringA(wide, 1) == utf8);
    QVERIFY(ostra::ToStringW(utf8, 1) == wide);
    // The explicit lengths keep the NUL inside both strings; it is converted like any other
    // character and does not end the text.
    QVERIFY(ostra::ToStringW(std::string("a\0b", 3), 1) == std::wstring(L"a\0b", 3));
    // 0xFF cannot occur in UTF-8. One bad byte empties the whole result, including the ok before
    // it.
    QVERIFY(ostra::ToStringW("ok\xFF", 1).empty());
    // The locale of the caller is back in force afterwards.
    QCOMPARE(std::string(std::setlocale(LC_CTYPE, nullptr)), std::string("C.UTF-8"));

    std::setlocale(LC_CTYPE, "C");
    QVERIFY(ostra::ToStringA(L"abc", 1) == "abc");
    // The C locale has no byte for é, and again the whole text is given up, not just that
    // character.
    QVERIFY(ostra::ToStringA(L"a\u00E9", 1).empty());

    std::setlocale(LC_CTYPE, saved.c_str());
}

void TestIniFile::toStringWKeepsStateBetweenCalls()
{
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        QSKIP("no C.UTF-8 locale");

    // A character split over two calls is completed from the kept state...
    QVERIFY(ostra::ToStringW("x\xE7\xA1", 1) == L"x");
    // U+786E is the three bytes E7 A1 AE. The call above got two of them, returned only the x and
    // kept the rest; the 0 here means to go on from there.
    QVERIFY(ostra::ToStringW("\xAE", 0) == L"\u786E");
    // ...and a reset forgets the started character.
    QVERIFY(ostra::ToStringW("\xE7\xA1", 1).empty());
    // Without the kept start, AE is a continuation byte with nothing to continue, so the
    // conversion fails and gives an empty text.
    QVERIFY(ostra::ToStringW("\xAE", 1).empty());

    std::setlocale(LC_CTYPE, saved.c_str());
}

QTEST_APPLESS_MAIN(TestIniFile)
#include "test_inifile.moc"

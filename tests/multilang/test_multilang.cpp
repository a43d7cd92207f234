// Unit tests of the language catalogue on its own objects: validation, lookups, fallback, path derivation.
#include "multilang/multilang.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using ostra::MultiLanguage;

namespace {

// The file name used for this content carries 2052 while CodePage says 936, so a test can tell
// which number the catalogue reports: the one in the file. The entries cover a non-ASCII text, an
// empty text and a key with a leading zero.
const QByteArray kValid2052 = "[settings]\n"
                              "CodePage=936\n"
                              "Language=Chinese\n"
                              "FontFace=SimSun\n"
                              "FontHeight=9\n"
                              "[strings]\n"
                              "30019=\xE5\xA5\xBD-2052\n"
                              "30020=\n"
                              "030021=padded\n";

const QByteArray kValid1033 = "[settings]\nCodePage=1033\nLanguage=EnglishUS\n[strings]\n30019=OK-1033\n";

// Creates missing parent directories and replaces earlier content, which the fallback test relies
// on when it writes the same names twice. A failing QVERIFY or QCOMPARE in here returns from this
// helper alone: the failure is recorded, but the calling test carries on.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(content.size()));
}

// Returns to the working directory of its creation when it goes out of scope.
class WorkingDirectoryGuard
{
public:
    WorkingDirectoryGuard() : m_saved(QDir::currentPath()) {}
    ~WorkingDirectoryGuard() { QDir::setCurrent(m_saved); }

private:
    QString m_saved;
};

// Keeps the bytes as they are and yields the type of the catalogue's getters, since QCOMPARE needs
// the same type on both sides.
std::string text(const QByteArray& bytes)
{
    return bytes.toStdString();
}

} // namespace

// Qt Test calls the private slots and feeds each row of a slot ending in _data to the slot of the
// same name without that ending. The tests build their own catalogue objects, so no state passes
// from one row to the next.
class TestMultiLanguage : public QObject
{
    Q_OBJECT

private slots:
    void initialState();
    void validation_data();
    void validation();
    void fontSettings_data();
    void fontSettings();
    void lookups();
    void fileName_data();
    void fileName();
    void fallbackAtFirstLookup_data();
    void fallbackAtFirstLookup();
    void loadDataMarksInitialized();
    void noCodePageChosen();
    void workingDirectory_data();
    void workingDirectory();
    void initializeOnLoadedCatalogue();
};

void TestMultiLanguage::initialState()
{
    MultiLanguage catalogue;
    QVERIFY(catalogue.UsesDefault());
    QVERIFY(!catalogue.IsInitialized());
    QVERIFY(!catalogue.IsLoaded());
    // This value is seen only before any load attempt. After a failed load the code page reads
    // 1033 instead, as the failing rows of validation_data expect.
    QCOMPARE(catalogue.GetCodePage(), 0x1FFFFFFFUL);
    QCOMPARE(catalogue.GetLanguageName(), std::string("English"));
    QCOMPARE(catalogue.GetFontFaceName(), std::string("Tahoma"));
    QCOMPARE(catalogue.GetFontHeight(), 8UL);
    QCOMPARE(catalogue.GetString(30019UL, "d"), std::string("d"));
    QVERIFY(!catalogue._UseSection("settings"));
}

void TestMultiLanguage::validation_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<unsigned long>("codePage");
    QTest::addColumn<QByteArray>("language");

    const QByteArray strings = "[strings]\n30019=x\n";
    QTest::newRow("valid") << kValid2052 << true << 936UL << QByteArray("Chinese");
    // Only the line feed ends a line, so the carriage return stays in the text value "Chinese\r".
    // CodePage still gives 936 because number parsing stops at the first character that is not a
    // digit.
    QTest::newRow("valid with CRLF") << QByteArray(kValid2052).replace("\n", "\r\n") << true << 936UL
                                     << QByteArray("Chinese\r");
    // Leading blanks and a plus sign are skipped and the tail is ignored: " +2052xyz" gives 2052.
    QTest::newRow("code page with blanks and sign")
        << "[settings]\nCodePage= +2052xyz\nLanguage=L\n" + strings << true << 2052UL << QByteArray("L");
    QTest::newRow("no settings") << strings << false << 1033UL << QByteArray("English");
    QTest::newRow("no CodePage") << "[settings]\nLanguage=L\n" + strings << false << 1033UL
                                 << QByteArray("English");
    // The largest 32-bit value is handled like a missing CodePage, so the outcome is the same as
    // in the row before, although the key is present.
    QTest::newRow("CodePage 4294967295") << "[settings]\nCodePage=4294967295\nLanguage=L\n" + strings << false
                                         << 1033UL << QByteArray("English");
    QTest::newRow("no Language") << "[settings]\nCodePage=2052\n" + strings << false << 1033UL
                                 << QByteArray("English");
    QTest::newRow("no strings") << QByteArray("[settings]\nCodePage=2052\nLanguage=L\n") << false << 1033UL
                                << QByteArray("English");
    // A single repeated key rejects the whole catalogue; neither "a" nor "b" wins.
    QTest::newRow("duplicate key") << QByteArray(
                                          "[settings]\nCodePage=2052\nLanguage=L\n[strings]\n1=a\n1=b\n")
                                   << false << 1033UL << QByteArray("English");
    // The sections needed are all present here, yet one header without a name is enough to make
    // the load fail.
    QTest::newRow("empty header") << "[settings]\nCodePage=2052\nLanguage=L\n[]\n" + strings << false
                                  << 1033UL << QByteArray("English");
    // writeFile still creates the file, so this row covers a file of zero bytes and not a missing
    // one.
    QTest::newRow("empty file") << QByteArray() << false << 1033UL << QByteArray("English");
}

void TestMultiLanguage::validation()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, loaded);
    QFETCH(unsigned long, codePage);
    QFETCH(QByteArray, language);

    QTemporaryDir dir;
    writeFile(dir.filePath("vamlo_2052.lng"), content);

    MultiLanguage catalogue;
    // Directory and prefix have to be set before SetCodePage, because that call builds the file
    // name from them, here vamlo_2052.lng, and loads it at once. Its result is the result of the
    // load.
    catalogue.SetPath(dir.path().toStdString());
    catalogue.SetPrefix("vamlo");
    QCOMPARE(catalogue.SetCodePage(2052), loaded);
    QCOMPARE(catalogue.IsLoaded(), loaded);
    QCOMPARE(catalogue.UsesDefault(), !loaded);
    // SetCodePage leaves this flag unset even when it loads successfully, unlike LoadData, which
    // sets it on success.
    QVERIFY(!catalogue.IsInitialized());
    QCOMPARE(catalogue.GetCodePage(), codePage);
    QCOMPARE(catalogue.GetLanguageName(), text(language));
    // Compares two booleans: the default text must come back exactly when the load failed. This
    // works because every row that loads has an entry 30019 whose text is not "default".
    QCOMPARE(catalogue.GetString(30019UL, "default") == "default", !loaded);
}

void TestMultiLanguage::fontSettings_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QByteArray>("strings");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QByteArray>("fontFace");
    QTest::addColumn<unsigned long>("fontHeight");

    // An empty strings section is enough for a successful load; only its absence, as in the last
    // row, makes the load fail.
    const QByteArray strings = "[strings]\n";
    QTest::newRow("both given") << QByteArray("FontFace=SimSun\nFontHeight=12\n") << strings << true
                                << QByteArray("SimSun") << 12UL;
    QTest::newRow("both absent") << QByteArray() << strings << true << QByteArray("Tahoma") << 8UL;
    // A key that is present replaces the default height even without digits: "abc" gives 0, not 8.
    QTest::newRow("height without digits")
        << QByteArray("FontHeight=abc\n") << strings << true << QByteArray("Tahoma") << 0UL;
    QTest::newRow("height with unit")
        << QByteArray("FontHeight= 10px\n") << strings << true << QByteArray("Tahoma") << 10UL;
    // The default 8 applies here, whereas "abc" above gives 0: this one number is taken as if the
    // key were not there.
    QTest::newRow("height 4294967295 counts as absent")
        << QByteArray("FontHeight=4294967295\n") << strings << true << QByteArray("Tahoma") << 8UL;
    // An empty value counts as given, so it replaces Tahoma with an empty name.
    QTest::newRow("empty face") << QByteArray("FontFace=\n") << strings << true << QByteArray() << 8UL;
    // Font settings are taken over before the missing strings section is noticed and are not
    // rolled back. Code page and language behave differently: after the same failure they read
    // 1033 and English, see "no strings" in validation_data.
    QTest::newRow("kept when strings are missing") << QByteArray("FontFace=Serif\nFontHeight=14\n")
                                                   << QByteArray() << false << QByteArray("Serif") << 14UL;
}

void TestMultiLanguage::fontSettings()
{
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, strings);
    QFETCH(bool, loaded);
    QFETCH(QByteArray, fontFace);
    QFETCH(unsigned long, fontHeight);

    MultiLanguage catalogue;
    // The row's settings follow the two mandatory keys directly, so they still belong to the
    // settings section; the strings part has to come last.
    const QByteArray content = "[settings]\nCodePage=2052\nLanguage=L\n" + settings + strings;
    QCOMPARE(catalogue.LoadData(content.constData()), loaded);
    QCOMPARE(catalogue.GetFontFaceName(), text(fontFace));
    QCOMPARE(catalogue.GetFontHeight(), fontHeight);
}

void TestMultiLanguage::lookups()
{
    MultiLanguage catalogue;
    QVERIFY(catalogue.LoadData(kValid2052.constData()));

    QCOMPARE(catalogue.Lookup(30019UL, "d"), std::string("\xE5\xA5\xBD-2052"));
    QCOMPARE(catalogue.Lookup("30019", "d"), catalogue.Lookup(30019UL, "other"));
    // An entry with an empty text counts as found, so the default is not used.
    QCOMPARE(catalogue.Lookup(30020UL, "d"), std::string());
    QCOMPARE(catalogue.Lookup(99999UL, "\xE7\xA1\xAE\xE5\xAE\x9A"), std::string("\xE7\xA1\xAE\xE5\xAE\x9A"));
    // A numeric id is looked up as its plain decimal text. 30021 therefore looks for "30021" and
    // misses the entry "030021", which only the textual key on the next line reaches.
    QCOMPARE(catalogue.Lookup(30021UL, "d"), std::string("d"));
    QCOMPARE(catalogue.Lookup("030021", "d"), std::string("padded"));
    // Lookups read "strings" only.
    QCOMPARE(catalogue.Lookup("CodePage", "d"), std::string("d"));

    // The default number 7 is for missing entries only. An entry that exists but does not start
    // with a number gives 0, as both texts here do.
    QCOMPARE(catalogue.GetNumber(30019UL, 7), 0UL);
    QCOMPARE(catalogue.GetNumber(12345UL, 7), 7UL);
    QCOMPARE(catalogue.GetNumber("030021", 7), 0UL);
}

void TestMultiLanguage::fileName_data()
{
    QTest::addColumn<QString>("pathSuffix");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("loaded");

    QTest::newRow("plain directory") << QString() << "vamlo_2052.lng" << true;
    // A slash at the end of the directory must not change which file is found.
    QTest::newRow("trailing slash") << "/"
                                    << "vamlo_2052.lng" << true;
    QTest::newRow("other code page") << QString() << "vamlo_1033.lng" << false;
    QTest::newRow("other prefix") << QString() << "other_2052.lng" << false;
}

void TestMultiLanguage::fileName()
{
    QFETCH(QString, pathSuffix);
    QFETCH(QString, fileName);
    QFETCH(bool, loaded);

    QTemporaryDir dir;
    writeFile(dir.filePath(fileName), kValid2052);
    MultiLanguage catalogue;
    catalogue.SetPath((dir.path() + pathSuffix).toStdString());
    catalogue.SetPrefix("vamlo");
    // The derived name must match in both prefix and code page: with vamlo and 2052, neither
    // vamlo_1033.lng nor other_2052.lng is picked up.
    QCOMPARE(catalogue.SetCodePage(2052), loaded);
    // Load takes the path as given, so the same file loads under any of these names, even after
    // SetCodePage has failed.
    QCOMPARE(catalogue.Load(dir.filePath(fileName).toStdString()), true);
}

void TestMultiLanguage::fallbackAtFirstLookup_data()
{
    QTest::addColumn<QByteArray>("file2052");
    QTest::addColumn<QByteArray>("file1033");
    QTest::addColumn<bool>("setCodePage");
    QTest::addColumn<QByteArray>("found");
    QTest::addColumn<unsigned long>("codePage");
    QTest::addColumn<QByteArray>("language");

    // A null array stands for "write no file"; fallbackAtFirstLookup tests for it with isNull. The
    // invalid content below does produce a file, one that fails for lack of a strings section.
    const QByteArray none;
    const QByteArray invalid = "[settings]\nCodePage=2052\nLanguage=L\n";
    QTest::newRow("2052 loads, 1033 unread")
        << kValid2052 << kValid1033 << true << QByteArray("\xE5\xA5\xBD-2052") << 936UL
        << QByteArray("Chinese");
    QTest::newRow("2052 missing, 1033 read")
        << none << kValid1033 << false << QByteArray("OK-1033") << 1033UL << QByteArray("EnglishUS");
    QTest::newRow("2052 invalid, 1033 read")
        << invalid << kValid1033 << false << QByteArray("OK-1033") << 1033UL << QByteArray("EnglishUS");
    // With no usable file the catalogue still reports 1033 and English, so these two values alone
    // do not show that a 1033 file was read. The row above differs in its language, EnglishUS.
    QTest::newRow("both missing") << none << none << false << QByteArray("default") << 1033UL
                                  << QByteArray("English");
    QTest::newRow("both invalid") << invalid << invalid << false << QByteArray("default") << 1033UL
                                  << QByteArray("English");
}

void TestMultiLanguage::fallbackAtFirstLookup()
{
    QFETCH(QByteArray, file2052);
    QFETCH(QByteArray, file1033);
    QFETCH(bool, setCodePage);
    QFETCH(QByteArray, found);
    QFETCH(unsigned long, codePage);
    QFETCH(QByteArray, language);

    QTemporaryDir dir;
    if (!file2052.isNull())
        writeFile(dir.filePath("vamlo_2052.lng"), file2052);
    if (!file1033.isNull())
        writeFile(dir.filePath("vamlo_1033.lng"), file1033);

    MultiLanguage catalogue;
    catalogue.SetPath(dir.path().toStdString());
    catalogue.SetPrefix("vamlo");
    QCOMPARE(catalogue.SetCodePage(2052), setCodePage);
    QVERIFY(!catalogue.IsInitialized());

    // The first Lookup triggers the fallback: if SetCodePage loaded nothing, vamlo_1033.lng is
    // tried now. A catalogue already loaded is used as it is.
    QCOMPARE(catalogue.Lookup(30019UL, "default"), text(found));
    QCOMPARE(catalogue.GetCodePage(), codePage);
    QCOMPARE(catalogue.GetLanguageName(), text(language));
    // Initialization runs only when the lookup found nothing loaded, so after a successful
    // SetCodePage the flag remains false even now.
    QCOMPARE(catalogue.IsInitialized(), !setCodePage);

    // Whatever appears later, no file is read again.
    writeFile(dir.filePath("vamlo_2052.lng"), "[settings]\nCodePage=1\nLanguage=New\n[strings]\n30019=new\n");
    writeFile(dir.filePath("vamlo_1033.lng"), "[settings]\nCodePage=1\nLanguage=New\n[strings]\n30019=new\n");
    QCOMPARE(catalogue.Lookup(30019UL, "default"), text(found));
    QCOMPARE(catalogue.GetLanguageName(), text(language));
}

void TestMultiLanguage::loadDataMarksInitialized()
{
    MultiLanguage catalogue;
    QVERIFY(!catalogue.LoadData(""));
    QVERIFY(!catalogue.LoadData("[settings]\n"));
    // Failed loads from memory do not use up the one automatic initialization; the first
    // successful one does.
    QVERIFY(!catalogue.IsInitialized());
    QVERIFY(catalogue.LoadData(kValid1033.constData()));
    QVERIFY(catalogue.IsInitialized());

    // A later failed load leaves defaults for good: initialization does not run again.
    QTemporaryDir dir;
    QVERIFY(!catalogue.Load(dir.filePath("missing.lng").toStdString()));
    writeFile(dir.filePath("x_1033.lng"), kValid1033);
    catalogue.SetPath(dir.path().toStdString());
    catalogue.SetPrefix("x");
    // The failed Load has also discarded the earlier texts, otherwise "OK-1033" from LoadData
    // would come back. x_1033.lng has the right name for the fallback but is not read, because the
    // flag is already set.
    QCOMPARE(catalogue.Lookup(30019UL, "default"), std::string("default"));
}

void TestMultiLanguage::noCodePageChosen()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("vamlo_1033.lng"), kValid1033);
    MultiLanguage catalogue;
    catalogue.SetPath(dir.path().toStdString());
    catalogue.SetPrefix("vamlo");
    // Without an earlier SetCodePage no file is read, although a valid vamlo_1033.lng is in place.
    // The attempt still counts as initialization, so the lookup below does not try again.
    QVERIFY(!catalogue.Initialize());
    QVERIFY(catalogue.IsInitialized());
    QCOMPARE(catalogue.Lookup(30019UL, "default"), std::string("default"));
}

void TestMultiLanguage::workingDirectory_data()
{
    QTest::addColumn<bool>("setPath");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("workingDirectory");
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<bool>("loaded");

    // Three names of 90 characters with two separators make 272 characters, before the temporary
    // directory is added in front. The single names stay short enough for the file system to
    // create them.
    const QString longDirectory = QString(90, 'a') + "/" + QString(90, 'b') + "/" + QString(90, 'c');
    // The catalogue lies beside "work", not in it: an unset directory becomes the parent of the
    // working directory.
    QTest::newRow("directory from working directory") << false << "vamlo"
                                                      << "work"
                                                      << "vamlo_1033.lng" << true;
    // An empty prefix is taken from the last part of the working directory. "tool.v2.d" loses only
    // ".d", which leaves "tool.v2" and the file tool.v2_1033.lng.
    QTest::newRow("prefix from working directory, cut at last dot") << true << QString() << "sub/tool.v2.d"
                                                                    << "tool.v2_1033.lng" << true;
    QTest::newRow("both from working directory") << false << QString() << "cat"
                                                 << "cat_1033.lng" << true;
    QTest::newRow("working directory too long")
        << false << "vamlo" << longDirectory << "vamlo_1033.lng" << false;
    QTest::newRow("root gives no directory") << false << "vamlo"
                                             << "/"
                                             << "vamlo_1033.lng" << false;
}

void TestMultiLanguage::workingDirectory()
{
    QFETCH(bool, setPath);
    QFETCH(QString, prefix);
    QFETCH(QString, workingDirectory);
    QFETCH(QString, catalogue);
    QFETCH(bool, loaded);

    QTemporaryDir dir;
    writeFile(dir.filePath(catalogue), kValid1033);
    const QString cwd = workingDirectory.startsWith('/') ? workingDirectory : dir.filePath(workingDirectory);
    QVERIFY(QDir().mkpath(cwd));

    MultiLanguage language;
    if (setPath)
        language.SetPath(dir.path().toStdString());
    language.SetPrefix(prefix.toStdString());
    // Finds no 2052 file, but the call is needed: without a chosen code page the lookup below
    // would not fall back to 1033, as noCodePageChosen shows.
    QCOMPARE(language.SetCodePage(2052), false);

    // Declared after the temporary directory and so destroyed before it: the process leaves the
    // directory before it is deleted. The working directory belongs to the whole process, so later
    // tests depend on this return as well.
    WorkingDirectoryGuard guard;
    QCOMPARE(::chdir(QFile::encodeName(cwd).constData()), 0);
    QCOMPARE(language.Lookup(30019UL, "default"), std::string(loaded ? "OK-1033" : "default"));
    QCOMPARE(language.IsLoaded(), loaded);
}

void TestMultiLanguage::initializeOnLoadedCatalogue()
{
    MultiLanguage catalogue;
    QVERIFY(catalogue.LoadData(kValid2052.constData()));
    WorkingDirectoryGuard guard;
    // No directory can be derived from the root, so the outcome does not depend on where the test
    // was started.
    QCOMPARE(::chdir("/"), 0);
    // An explicit Initialize runs even though LoadData has set the flag, and it drops the loaded
    // texts when it finds no file. Lookup, by contrast, leaves a loaded catalogue alone.
    QVERIFY(!catalogue.Initialize());
    QVERIFY(!catalogue.IsLoaded());
    QCOMPARE(catalogue.GetString(30019UL, "default"), std::string("default"));
    QCOMPARE(catalogue.Lookup(30019UL, "default"), std::string("default"));
}

QTEST_APPLESS_MAIN(TestMultiLanguage)
#include "test_multilang.moc"

// Tests of the global catalogue entry points; each scenario runs in a fresh child process because the
// catalogue is process-wide and initializes itself once.
#include "multilang/multilang.h"
#include "multilang/wxmultilang.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Given as the first argument, this makes the test program act as the child; scenario() passes it
// and main() checks for it.
const char kScenarioFlag[] = "--scenario";

// Child side: every argument is one step "name=argument"; steps with a result print it on a line.
class ScenarioRunner
{
public:
    // Expects only the steps, without program name and flag. The first bad step ends the run with
    // code 2, which makes scenario() fail and show the message from stderr.
    int run(int argc, char** argv)
    {
        for (int i = 0; i < argc; ++i) {
            if (!step(argv[i])) {
                std::fprintf(stderr, "bad step: %s\n", argv[i]);
                return 2;
            }
        }
        return 0;
    }

private:
    // Looks up a text while static objects are destroyed at exit, after the catalogue itself.
    struct ExitProbe
    {
        unsigned long id = 0;
        std::string defaultText;
        ~ExitProbe()
        {
            const std::string line = __(id, defaultText.c_str()) + "\n";
            // The process is already exiting here, so a failure can only be reported through
            // _exit; calling exit again from a destructor is undefined behaviour.
            if (::write(STDOUT_FILENO, line.data(), line.size()) < 0)
                _exit(3);
        }
    };

    static void print(const std::string& line)
    {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        // Flushing after each line keeps the output in order with the probe's direct write, which
        // bypasses the stdio buffer.
        std::fflush(stdout);
    }

    // Splits at the first '=' and then at the first '|': "id=30019|d" becomes name "id", first
    // "30019" and second "d". A step without '=' such as "getcp" is all name. A number that
    // std::stoul cannot read throws, and since nothing catches it the child ends abnormally.
    static bool step(const std::string& command)
    {
        const std::string::size_type equals = command.find('=');
        const std::string name = command.substr(0, equals);
        const std::string argument = equals == std::string::npos ? std::string() : command.substr(equals + 1);
        const std::string::size_type bar = argument.find('|');
        const std::string first = argument.substr(0, bar);
        const std::string second = bar == std::string::npos ? std::string() : argument.substr(bar + 1);

        if (name == "exitprobe") {
            static ExitProbe probe; // constructed before the catalogue, so destroyed after it
            probe.id = std::stoul(first);
            probe.defaultText = second;
        } else if (name == "path") {
            wx_ml_setPath(argument);
        } else if (name == "path0") {
            // The explicit length is needed because a string built from the bare literal would
            // stop at the NUL and append nothing. The same goes for prefix0 and key0.
            wx_ml_setPath(argument + std::string("\0/junk", 6));
        } else if (name == "prefix") {
            wx_ml_setPrefix(argument);
        } else if (name == "prefix0") {
            wx_ml_setPrefix(argument + std::string("\0junk", 5));
        } else if (name == "codepage") {
            print(wx_ml_setCodePage(std::stoul(argument)) ? "true" : "false");
        } else if (name == "cd") {
            return ::chdir(argument.c_str()) == 0;
        } else if (name == "move") {
            // Lets a catalogue appear at its final name between two steps, which shows at what
            // moment files are read.
            return std::rename(first.c_str(), second.c_str()) == 0;
        } else if (name == "id") {
            print(__(std::stoul(first), second.c_str()));
        } else if (name == "key") {
            print(___(first, second.c_str()));
        } else if (name == "key0") {
            print(___(first + std::string("\0x", 2), second.c_str()));
        } else if (name == "getcp") {
            print(std::to_string(ostra::ml_getCodePage()));
        } else if (name == "getlang") {
            print(ostra::ml_getLanguageName());
        } else if (name == "getfont") {
            print(ostra::ml_getFontFaceName() + " " + std::to_string(ostra::ml_getFontHeight()));
        } else {
            return false;
        }
        return true;
    }
};

// Has to be an array, not a pointer, for sizeof to give the full length. Entry 30021 contains a
// NUL byte.
const char kRaw2052[] = "[settings]\nCodePage=2052\nLanguage=Chinese\nFontFace=SimSun\n[strings]\n"
                        "30019=\xE5\xA5\xBD\n30020=\n30021=ab\0cd\n";
// Passing the length keeps everything after the embedded NUL; the subtraction drops only the
// terminator of the literal.
const QByteArray kValid2052(kRaw2052, sizeof kRaw2052 - 1);
const QByteArray kValid1033 = "[settings]\nCodePage=1033\nLanguage=EnglishUS\n[strings]\n30019=OK-1033\n";

using Files = QMap<QString, QByteArray>;

} // namespace

// Needed to store Files in a test data column. It specializes a Qt template, so it stands outside
// the unnamed namespace.
Q_DECLARE_METATYPE(Files)

class TestWxMultiLanguage : public QObject
{
    Q_OBJECT

private slots:
    void scenario_data();
    void scenario();
};

void TestWxMultiLanguage::scenario_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("output");

    // The order matters: the codepage step loads at once from the directory and prefix set before
    // it, and it prints the first line of output.
    const QStringList setUp = {"path={dir}", "prefix=vamlo", "codepage=2052"};
    const QString staged2052 = "move={dir}/staged/vamlo_2052.lng|{dir}/vamlo_2052.lng";
    const QString staged1033 = "move={dir}/staged/vamlo_1033.lng|{dir}/vamlo_1033.lng";

    // The empty line in the output is entry 30020, found with an empty text. The font height is 8
    // because this catalogue gives only a face.
    QTest::newRow("2052 catalogue") << Files{{"vamlo_2052.lng", kValid2052}, {"vamlo_1033.lng", kValid1033}}
                                    << setUp + QStringList{"id=30019|d", "id=99999|fallback text",
                                                           "id=30020|d", "key=30019|x",
                                                           "getcp",      "getfont"}
                                    << QByteArray("true\n\xE5\xA5\xBD\nfallback text\n\n\xE5\xA5\xBD\n"
                                                  "2052\nSimSun 8\n");
    // The file reaches its place after the codepage step has printed "false", so only the lookup
    // can have read it.
    QTest::newRow("1033 read at the first lookup")
        << Files{{"staged/vamlo_1033.lng", kValid1033}}
        << setUp + QStringList{staged1033, "id=30019|d", "id=99999|d", "getcp", "getlang"}
        << QByteArray("false\nOK-1033\nd\n1033\nEnglishUS\n");
    // Both files arrive after the first lookup. The second one still returns its own default d2,
    // and the language stays English.
    QTest::newRow("neither catalogue: no file read after the first lookup")
        << Files{{"staged/vamlo_2052.lng", kValid2052}, {"staged/vamlo_1033.lng", kValid1033}}
        << setUp + QStringList{"id=30019|d1", staged2052, staged1033, "id=30019|d2", "getcp", "getlang"}
        << QByteArray("false\nd1\nd2\n1033\nEnglish\n");
    QTest::newRow("accessor runs the lazy initialization")
        << Files{{"vamlo_1033.lng", kValid1033}} << setUp + QStringList{"getlang", "id=30019|d"}
        << QByteArray("false\nEnglishUS\nOK-1033\n");
    // The .keep file is there only so that "work" exists for the cd step; the catalogue is
    // expected in its parent.
    QTest::newRow("empty directory: derived from the working directory")
        << Files{{"vamlo_1033.lng", kValid1033}, {"work/.keep", QByteArray()}}
        << QStringList{"prefix=vamlo", "codepage=2052", "cd={dir}/work", "id=30019|d"}
        << QByteArray("false\nOK-1033\n");
    QTest::newRow("directory with trailing slash")
        << Files{{"vamlo_2052.lng", kValid2052}}
        << QStringList{"path={dir}/", "prefix=vamlo", "codepage=2052", "id=30019|d"}
        << QByteArray("true\n\xE5\xA5\xBD\n");
    QTest::newRow("texts cut at the first NUL byte")
        << Files{{"vamlo_2052.lng", kValid2052}}
        << QStringList{"path0={dir}", "prefix0=vamlo", "codepage=2052", "key0=30019|d", "id=30021|d"}
        << QByteArray("true\n\xE5\xA5\xBD\nab\n");
    // The probe step must come first, before any step touches the catalogue, to be destroyed last.
    // Entry 30019 was loaded and printed before, yet the lookup during exit gives the default.
    QTest::newRow("default text while the process ends")
        << Files{{"vamlo_2052.lng", kValid2052}}
        << QStringList{"exitprobe=30019|at-exit"} + setUp + QStringList{"id=30019|d"}
        << QByteArray("true\n\xE5\xA5\xBD\nat-exit\n");
}

void TestWxMultiLanguage::scenario()
{
    QFETCH(Files, files);
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, output);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = dir.filePath(it.key());
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(it.value()), qint64(it.value().size()));
    }

    QStringList arguments{kScenarioFlag};
    // The directory is known only at run time, so the rows carry {dir} and a copy of each step
    // gets the real path.
    for (const QString& step : steps)
        arguments << QString(step).replace("{dir}", dir.path());
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), arguments);
    QVERIFY(child.waitForFinished(60000));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             child.readAllStandardError().constData());
    // Compares the whole output byte by byte, so a missing, additional or reordered line fails the
    // row.
    QCOMPARE(child.readAllStandardOutput(), output);
}

int main(int argc, char** argv)
{
    // The child branches off before any Qt application object exists. Skipping two arguments
    // leaves just the steps.
    if (argc > 1 && std::strcmp(argv[1], kScenarioFlag) == 0)
        return ScenarioRunner().run(argc - 2, argv + 2);
    QCoreApplication app(argc, argv);
    TestWxMultiLanguage test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_wxmultilang.moc"

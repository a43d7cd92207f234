// Tests of the views' texts passed through the private channel's text descriptor: the same rows and
// limits as the files, and the files at the fixed paths left alone while a descriptor is given.
#include "channel/privatechannel.h"
#include "platform/paths.h"
#include "views/middlewaretext.h"
#include "views/transactionfile.h"
#include "views/viewtextfiles.h"

#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tokenprompt;

namespace {

// The descriptor a middleware would pass: a pipe that a thread fills with content and then closes, as
// a content larger than the pipe's buffer needs.
class TextPipe
{
public:
    explicit TextPipe(QByteArray content) : m_content(std::move(content))
    {
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        m_read = ends[0];
        const int write = ends[1];
        m_writer = std::thread([this, write] {
            (void)::write(write, m_content.constData(), static_cast<std::size_t>(m_content.size()));
            ::close(write);
        });
    }
    ~TextPipe()
    {
        if (m_read >= 0)
            ::close(m_read); // a writer still blocked on a full pipe then fails and ends
        if (m_writer.joinable())
            m_writer.join();
    }
    TextPipe(const TextPipe&) = delete;
    TextPipe& operator=(const TextPipe&) = delete;

    int fd() const { return m_read; }

private:
    QByteArray m_content;
    int m_read = -1;
    std::thread m_writer;
};

// The rows that readTransactionRows gives for the same bytes as a file.
TransactionRows rowsOfFile(const QByteArray& content)
{
    std::FILE* file = std::tmpfile();
    if (!file)
        return {};
    (void)std::fwrite(content.constData(), 1, static_cast<std::size_t>(content.size()), file);
    std::rewind(file);
    TransactionRows rows = readTransactionRows(file);
    (void)std::fclose(file);
    return rows;
}

QByteArray contentOf(const char* path)
{
    QFile file(QString::fromUtf8(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const char* path, const QByteArray& content)
{
    QFile file(QString::fromUtf8(path));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

} // namespace

class TestMiddlewareText : public QObject
{
    Q_OBJECT

private slots:
    // A writer whose reader stopped reading fails instead of ending the test.
    void initTestCase() { std::signal(SIGPIPE, SIG_IGN); }
    void init() { setPrivateChannel({}); }
    void cleanup()
    {
        setPrivateChannel({});
        ::unlink(paths::kTransactionFile);
        ::unlink(paths::kPromptFile);
    }

    void transactionRowsAsFromTheFile_data()
    {
        QTest::addColumn<QByteArray>("content");

        QTest::newRow("rows") << QByteArray("Payee:Li Na\nno colon\nAmount:100.00black\n");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("NUL and bell") << QByteArray("A:1\0hidden\n\aB:2\n", 16);
        QTest::newRow("more rows than shown") << QByteArray("k:v\n").repeated(1200);
        // Past the pipe's buffer and past the read limit: reading stops at the limit, not at the end.
        QTest::newRow("past the read limit")
            << QByteArray("k:") + QByteArray(500, 'v') + "\n" + QByteArray(5 * 1024 * 1024, 'x');
    }

    void transactionRowsAsFromTheFile()
    {
        QFETCH(QByteArray, content);
        const TransactionRows expected = rowsOfFile(content);
        const TextPipe text(content);
        const TransactionRows rows = readTransactionDescriptor(text.fd());
        QCOMPARE(rows.rows.size(), expected.rows.size());
        for (std::size_t i = 0; i < rows.rows.size(); ++i) {
            QCOMPARE(rows.rows[i].label, expected.rows[i].label);
            QCOMPARE(rows.rows[i].value, expected.rows[i].value);
            QCOMPARE(rows.rows[i].emphasised, expected.rows[i].emphasised);
        }
        QCOMPARE(rows.rowsLeftOut, expected.rowsLeftOut);
    }

    void promptText_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("shown");

        QTest::newRow("text") << QByteArray("请在令牌上按OK") << true;
        QTest::newRow("at the limit") << QByteArray(static_cast<int>(kPromptTextLimit), 'p') << true;
        QTest::newRow("one byte past the limit")
            << QByteArray(static_cast<int>(kPromptTextLimit) + 1, 'p') << false;
        QTest::newRow("far past the limit") << QByteArray(1024 * 1024, 'p') << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("NUL byte") << QByteArray("a\0b", 3) << false;
    }

    void promptText()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, shown);
        const TextPipe text(content);
        const std::optional<std::string> prompt = readPromptDescriptor(text.fd());
        QCOMPARE(prompt.has_value(), shown);
        if (shown)
            QCOMPARE(QByteArray::fromStdString(*prompt), content);
    }

    void unreadableDescriptorGivesNothing()
    {
        int ends[2];
        QVERIFY(::pipe(ends) == 0);
        QVERIFY(!readPromptDescriptor(ends[1]).has_value()); // open for writing only
        QVERIFY(readTransactionDescriptor(ends[1]).rows.empty());
        ::close(ends[0]);
        ::close(ends[1]);
    }

    // With a text descriptor the files at the fixed paths are neither read nor emptied.
    void descriptorTakesThePlaceOfTheFiles()
    {
        writeFile(paths::kTransactionFile, "File:row\n");
        writeFile(paths::kPromptFile, "file prompt");
        {
            const TextPipe text("Pipe:row\n");
            setPrivateChannel({-1, -1, -1, text.fd()});
            const TransactionRows rows = readMiddlewareTransaction();
            QCOMPARE(rows.rows.size(), std::size_t{1});
            QCOMPARE(rows.rows[0].label, std::string("Pipe:"));
        }
        {
            const TextPipe text("pipe prompt");
            setPrivateChannel({-1, -1, -1, text.fd()});
            QCOMPARE(takeMiddlewarePrompt(), std::optional<std::string>("pipe prompt"));
        }
        QCOMPARE(contentOf(paths::kPromptFile), QByteArray("file prompt"));

        // Without one, the files as before: the prompt file is taken and emptied.
        setPrivateChannel({});
        QCOMPARE(readMiddlewareTransaction().rows.at(0).label, std::string("File:"));
        QCOMPARE(takeMiddlewarePrompt(), std::optional<std::string>("file prompt"));
        QCOMPARE(contentOf(paths::kPromptFile), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestMiddlewareText)
#include "test_middlewaretext.moc"

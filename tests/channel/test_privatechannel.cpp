// Tests of the private channel's settings: which descriptors each variable accepts, what taking them
// does to the environment and the descriptors, and the answer and ready descriptors in use.
#include "channel/privatechannel.h"
#include "channel/replychannel.h"
#include "testpipe.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tokenprompt;
using tokenprompt::testing::TestPipe;

// Both enums are used as test columns, which need them declared as metatypes.
Q_DECLARE_METATYPE(tokenprompt::DescriptorUse)
Q_DECLARE_METATYPE(tokenprompt::DescriptorProblem)

namespace {

// A request id that no other test uses.
constexpr int kRequestId = 730418;

// The complete set, used to clear the environment around each test and to check that taking the
// channel removes each of them.
const char* const kAllVariables[] = {kAnswerFdVariable, kControlFdVariable, kReadyFdVariable,
                                     kTextFdVariable};

QByteArray number(int fd)
{
    return QByteArray::number(fd);
}

// A closed descriptor counts as not set: fcntl then returns -1, which has all its bits set and
// would pass the flag test without the check for flags >= 0.
bool isCloseOnExec(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC);
}

// Reads until end of file or an error. On a blocking pipe it waits as long as any write end is
// open, so callers see to it that the write ends get closed.
QByteArray readAll(int fd)
{
    QByteArray bytes;
    char chunk[4096];
    ssize_t length = 0;
    while ((length = ::read(fd, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, static_cast<int>(length));
    return bytes;
}

} // namespace

class TestPrivateChannel : public QObject
{
    Q_OBJECT

private:
    // One descriptor of every kind and access mode the variables may meet, open for the whole test.
    QTemporaryDir m_dir;
    // Offers both ends, so one pipe supplies the right and the wrong access for reading and for
    // writing.
    TestPipe m_pipe;
    // One end of a pair whose other end is closed at once. That is enough here, since
    // checkDescriptor accepts it without regard to the peer.
    int m_socket = -1;
    int m_fifo = -1;
    // Two descriptors of the same file, one for each access mode, so that kind and access can be
    // at fault separately.
    int m_fileRead = -1;
    int m_fileWrite = -1;
    // Open for both reading and writing, which leaves its kind as the only thing to refuse.
    int m_devNull = -1;
    int m_directory = -1;
    // Refers to the FIFO, so the kind is right, but an O_PATH descriptor permits neither reading
    // nor writing.
    int m_pathOnly = -1;
    // A number with no descriptor behind it; cleanupTestCase therefore leaves it out.
    int m_closed = -1;

    void clearVariables()
    {
        for (const char* name : kAllVariables)
            ::unsetenv(name);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_pipe.read >= 0);
        int pair[2];
        QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
        m_socket = pair[0];
        ::close(pair[1]);
        const QByteArray fifo = QFile::encodeName(m_dir.filePath("fifo"));
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        // On Linux, opening a FIFO for both directions returns at once; opening it for one would
        // wait for the other side.
        m_fifo = ::open(fifo.constData(), O_RDWR);
        const QByteArray file = QFile::encodeName(m_dir.filePath("file"));
        // Creates the file, so it has to come before the read-only open of the same name.
        m_fileWrite = ::open(file.constData(), O_WRONLY | O_CREAT, 0600);
        m_fileRead = ::open(file.constData(), O_RDONLY);
        m_devNull = ::open("/dev/null", O_RDWR);
        m_directory = ::open(QFile::encodeName(m_dir.path()).constData(), O_RDONLY | O_DIRECTORY);
        m_pathOnly = ::open(fifo.constData(), O_PATH);
        // High enough that no descriptor the tests open meanwhile takes its number.
        m_closed = 1000;
        QVERIFY(::fcntl(m_closed, F_GETFD) < 0 && errno == EBADF);
        // As in the program: a reader that has gone makes a write fail, not the process end.
        std::signal(SIGPIPE, SIG_IGN);
        // Catches a failed open, which gives -1, and a number from 0 to 2, which would be refused
        // as a standard descriptor before the property under test mattered.
        for (const int fd : {m_socket, m_fifo, m_fileWrite, m_fileRead, m_devNull, m_directory, m_pathOnly})
            QVERIFY(fd > STDERR_FILENO);
    }

    void cleanupTestCase()
    {
        for (const int fd : {m_socket, m_fifo, m_fileWrite, m_fileRead, m_devNull, m_directory, m_pathOnly})
            ::close(fd);
    }

    // Qt Test calls this before each function and each data row. Variables and channel are
    // process-wide, so a value left by one test would otherwise be taken by the next.
    void init()
    {
        clearVariables();
        setPrivateChannel({});
    }

    // Runs after a failed test as well, so the channel does not keep naming descriptors that the
    // test's own pipes may have closed.
    void cleanup()
    {
        clearVariables();
        setPrivateChannel({});
    }

    void checkDescriptor_data()
    {
        using U = DescriptorUse;
        using P = DescriptorProblem;
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<DescriptorUse>("use");
        QTest::addColumn<DescriptorProblem>("expected");

        QTest::newRow("empty") << QByteArray("") << U::Write << P::NotANumber;
        QTest::newRow("word") << QByteArray("five") << U::Read << P::NotANumber;
        // The number in front is a good descriptor, so these rows fail if the parser stops at the
        // first character it does not know, skips blanks or takes a sign.
        QTest::newRow("trailing junk") << number(m_pipe.write) + "x" << U::Write << P::NotANumber;
        QTest::newRow("trailing blank") << number(m_pipe.write) + " " << U::Write << P::NotANumber;
        QTest::newRow("trailing line feed") << number(m_pipe.write) + "\n" << U::Write << P::NotANumber;
        QTest::newRow("leading blank") << " " + number(m_pipe.write) << U::Write << P::NotANumber;
        QTest::newRow("plus sign") << "+" + number(m_pipe.write) << U::Write << P::NotANumber;
        QTest::newRow("negative") << QByteArray("-1") << U::Write << P::NotANumber;
        QTest::newRow("hexadecimal") << QByteArray("0x7") << U::Write << P::NotANumber;
        // One more than the largest 32-bit int: it must be refused as a number, not wrap round to
        // a negative. The value one lower, further down, parses and fails just for not being open.
        QTest::newRow("past int") << QByteArray("2147483648") << U::Read << P::NotANumber;
        // Too large for 64 bits as well, so a wider type for parsing does not hide the overflow.
        QTest::newRow("far past int") << QByteArray("99999999999999999999999") << U::Read << P::NotANumber;
        // Descriptors 0 to 2 are refused by number, whatever they are connected to.
        QTest::newRow("standard input") << QByteArray("0") << U::Read << P::Standard;
        QTest::newRow("standard error") << QByteArray("2") << U::Write << P::Standard;
        QTest::newRow("closed") << number(m_closed) << U::Write << P::NotOpen;
        QTest::newRow("largest int, closed") << QByteArray("2147483647") << U::Write << P::NotOpen;
        QTest::newRow("pipe read end to write") << number(m_pipe.read) << U::Write << P::WrongAccess;
        QTest::newRow("pipe write end to read") << number(m_pipe.write) << U::Read << P::WrongAccess;
        QTest::newRow("file write-only as text") << number(m_fileWrite) << U::ReadOrFile << P::WrongAccess;
        QTest::newRow("O_PATH to read") << number(m_pathOnly) << U::Read << P::WrongAccess;
        QTest::newRow("O_PATH to write") << number(m_pathOnly) << U::Write << P::WrongAccess;
        QTest::newRow("character device") << number(m_devNull) << U::Write << P::WrongKind;
        // Opened for reading as the use asks, so the kind is what gets it refused.
        QTest::newRow("directory") << number(m_directory) << U::Read << P::WrongKind;
        // The same descriptor is accepted as text in the last row: regular files pass for
        // ReadOrFile, not for plain Read or Write.
        QTest::newRow("regular file as control") << number(m_fileRead) << U::Read << P::WrongKind;
        QTest::newRow("regular file as answer") << number(m_fileWrite) << U::Write << P::WrongKind;
        QTest::newRow("pipe write end") << number(m_pipe.write) << U::Write << P::None;
        QTest::newRow("pipe read end") << number(m_pipe.read) << U::Read << P::None;
        QTest::newRow("pipe read end as text") << number(m_pipe.read) << U::ReadOrFile << P::None;
        // Must be read as decimal: 012 means 12, not the octal 10. The comparison with toInt,
        // which uses base 10, tells the two apart.
        QTest::newRow("leading zero") << "0" + number(m_pipe.read) << U::Read << P::None;
        QTest::newRow("socket to write") << number(m_socket) << U::Write << P::None;
        QTest::newRow("socket to read") << number(m_socket) << U::Read << P::None;
        // Open in both directions, which satisfies a use that asks for reading alone.
        QTest::newRow("FIFO") << number(m_fifo) << U::Read << P::None;
        QTest::newRow("regular file as text") << number(m_fileRead) << U::ReadOrFile << P::None;
    }

    void checkDescriptor()
    {
        QFETCH(QByteArray, value);
        QFETCH(DescriptorUse, use);
        QFETCH(DescriptorProblem, expected);
        // Starts at -1, so a check that reports no problem but stores no number fails the
        // comparison below.
        int fd = -1;
        // Qualified because the slot of the same name hides the function inside this class.
        QCOMPARE(tokenprompt::checkDescriptor(value.constData(), use, &fd), expected);
        if (expected == DescriptorProblem::None)
            QCOMPARE(fd, value.toInt());
    }

    void takesAllFourAndHidesThemFromChildren()
    {
        TestPipe control;
        TestPipe ready;
        // Descriptors that survive an exec from a parent arrive without close-on-exec. Clearing
        // the flag recreates that state, so the check at the end proves that taking the channel
        // set it.
        for (const int fd : {m_pipe.write, control.read, ready.write, m_fileRead})
            QVERIFY(::fcntl(fd, F_SETFD, 0) == 0);
        ::setenv(kAnswerFdVariable, number(m_pipe.write).constData(), 1);
        ::setenv(kControlFdVariable, number(control.read).constData(), 1);
        ::setenv(kReadyFdVariable, number(ready.write).constData(), 1);
        ::setenv(kTextFdVariable, number(m_fileRead).constData(), 1);
        ::setenv("TOKENPROMPT_OTHER", "kept", 1);

        std::string problem;
        QVERIFY(takePrivateChannel(&problem));
        QCOMPARE(problem, std::string());
        QCOMPARE(privateChannel().answerFd, m_pipe.write);
        QCOMPARE(privateChannel().controlFd, control.read);
        QCOMPARE(privateChannel().readyFd, ready.write);
        QCOMPARE(privateChannel().textFd, m_fileRead);
        for (const char* name : kAllVariables)
            QVERIFY2(!std::getenv(name), name);
        // Only the four known names are removed; another variable with the same prefix stays for
        // children to inherit.
        QCOMPARE(QByteArray(std::getenv("TOKENPROMPT_OTHER")), QByteArray("kept"));
        ::unsetenv("TOKENPROMPT_OTHER");
        for (const int fd : {m_pipe.write, control.read, ready.write, m_fileRead})
            QVERIFY(isCloseOnExec(fd));
    }

    // One variable is a complete setting: the three absent ones are no fault and read as -1.
    void eachVariableWorksAlone()
    {
        ::setenv(kControlFdVariable, number(m_pipe.read).constData(), 1);
        std::string problem;
        QVERIFY(takePrivateChannel(&problem));
        QCOMPARE(privateChannel().controlFd, m_pipe.read);
        QCOMPARE(privateChannel().answerFd, -1);
        QCOMPARE(privateChannel().readyFd, -1);
        QCOMPARE(privateChannel().textFd, -1);
    }

    void withoutVariablesNothingChanges()
    {
        std::string problem;
        // No variables at all is success too, with each descriptor at -1.
        QVERIFY(takePrivateChannel(&problem));
        QCOMPARE(privateChannel().answerFd, -1);
        QCOMPARE(privateChannel().controlFd, -1);
        QCOMPARE(privateChannel().readyFd, -1);
        QCOMPARE(privateChannel().textFd, -1);
    }

    void refusesWithOneLineNamingTheVariable_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("says");

        // The value begins like a number and then breaks the line. A message that quoted it would
        // spread over two lines, and the second would look like a report of its own.
        QTest::newRow("not a number, line end in it")
            << QByteArray(kAnswerFdVariable) << QByteArray("3\nforged line") << QByteArray("not a decimal");
        QTest::newRow("standard output")
            << QByteArray(kReadyFdVariable) << QByteArray("1") << QByteArray("descriptor 1 is standard");
        // A value that parses is repeated in the message as a number, unlike the text of the row
        // above.
        QTest::newRow("closed") << QByteArray(kControlFdVariable) << number(m_closed)
                                << "descriptor " + number(m_closed) + " is not open";
        QTest::newRow("wrong access") << QByteArray(kControlFdVariable) << number(m_pipe.write)
                                      << "descriptor " + number(m_pipe.write) + " is not open for reading";
        QTest::newRow("wrong kind") << QByteArray(kTextFdVariable) << number(m_devNull)
                                    << QByteArray("is not a pipe, FIFO, socket or regular file");
        // The ready descriptor is closed once written: it cannot be the answer descriptor as well.
        QTest::newRow("repeated") << QByteArray(kReadyFdVariable) << number(m_socket)
                                  << "descriptor " + number(m_socket) +
                                         " is named by TOKENPROMPT_ANSWER_FD as well";
    }

    void refusesWithOneLineNamingTheVariable()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, says);
        // A valid answer descriptor beside it: one fault is enough to refuse the whole start.
        ::setenv(kAnswerFdVariable, number(m_socket).constData(), 1);
        // If the row is about the answer variable itself, its value replaces the good one set
        // above; otherwise both are in the environment together.
        if (variable != kAnswerFdVariable)
            ::setenv(variable.constData(), value.constData(), 1);
        else
            ::setenv(kAnswerFdVariable, value.constData(), 1);

        std::string problem;
        QVERIFY(!takePrivateChannel(&problem));
        const QByteArray line = QByteArray::fromStdString(problem);
        QVERIFY2(line.startsWith(variable + ": "), line.constData());
        QVERIFY2(line.contains(says), line.constData());
        QVERIFY2(!line.contains('\n') && !line.contains("forged"), line.constData());
        // The good answer descriptor is not taken either: a refusal leaves the channel as it was
        // instead of half set.
        QCOMPARE(privateChannel().answerFd, -1);
        // The variables are removed on refusal as well as on success.
        for (const char* name : kAllVariables)
            QVERIFY2(!std::getenv(name), name);
    }

    void answerDescriptorIsOpenWhileItsReaderIs()
    {
        {
            TestPipe answer;
            // Gives a descriptor of its own, apart from the channel's, above the standard ones and
            // closed on exec. The caller closes it, and the original stays open for the next
            // answer.
            const int own = openAnswerDescriptor(answer.write);
            QVERIFY(own > STDERR_FILENO && own != answer.write);
            QVERIFY(isCloseOnExec(own));
            ::close(own);
            answer.closeRead();
            // The write end is still open and valid; the missing reader alone makes this fail.
            QCOMPARE(openAnswerDescriptor(answer.write), -1);
        }
        int pair[2];
        // The same rule for a socket: once the peer is closed there is nobody to answer.
        QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
        ::close(pair[1]);
        QCOMPARE(openAnswerDescriptor(pair[0]), -1);
        ::close(pair[0]);
    }

    // The dialogs' answers go to the descriptor; the reply FIFO of the request, listening, gets nothing.
    void replyChannelAnswersOnTheDescriptorOnly()
    {
        char name[ReplyChannel::kNameSize];
        // The name follows from the request id, so a FIFO left by an interrupted run would have
        // this very name. It is unlinked first, as mkfifo fails on an existing one.
        ReplyChannel::formatName(kRequestId, name);
        ::unlink(name);
        QVERIFY(::mkfifo(name, 0600) == 0);
        // Non-blocking, because no writer is there yet. With this reader in place the FIFO could
        // take an answer, so its silence later means that it was passed over.
        const int fifoReader = ::open(name, O_RDONLY | O_NONBLOCK);
        QVERIFY(fifoReader >= 0);

        TestPipe answer;
        // The values go by position: the answer descriptor is first, the ready descriptor third.
        setPrivateChannel({answer.write, -1, -1, -1});
        {
            // The inner block ends the channel before the pipe is read: readAll reaches end of
            // file only when no write end is left open.
            ReplyChannel channel(kRequestId);
            QVERIFY(channel.isOpen());
            channel.sendClose();
        }
        answer.closeWrite();
        QCOMPARE(readAll(answer.read), QByteArray("close"));
        char byte = 0;
        // Zero bytes means that no writer holds the FIFO open; with one connected, an empty
        // non-blocking read would give -1 instead.
        QCOMPARE(::read(fifoReader, &byte, 1), ssize_t{0});
        ::close(fifoReader);
        ::unlink(name);

        // A reader that has gone: the channel does not open, as a FIFO without a reader does not.
        TestPipe gone;
        setPrivateChannel({gone.write, -1, -1, -1});
        gone.closeRead();
        ReplyChannel channel;
        QVERIFY(!channel.reopen(kRequestId));
    }

    void readyLineOnceThenClosed()
    {
        TestPipe ready;
        setPrivateChannel({-1, -1, ready.write, -1});
        // Drops the pipe's hold on the number, so that it is closed once and not again after it
        // may have been reused.
        ready.write = -1; // closed by announceReady
        announceReady();
        // The second call must do nothing: another write would repeat the line, and the descriptor
        // is closed by then.
        announceReady();
        QCOMPARE(privateChannel().readyFd, -1);
        QCOMPARE(readAll(ready.read), QByteArray("ready\n")); // end of file: the descriptor was closed
    }

    // A non-blocking pipe takes 64 KiB at a time: the rest is written as the reader drains it.
    void writeWholeWaitsOnAFullDescriptor()
    {
        TestPipe pipe;
        // Makes a full pipe return an error at once instead of blocking inside write, which is the
        // case that writeWhole has to wait out.
        QVERIFY(::fcntl(pipe.write, F_SETFL, O_NONBLOCK) == 0);
        // More than four times what the pipe holds, so a single write cannot take it all.
        const QByteArray sent(300 * 1024, 'p');
        QByteArray received;
        // Draining needs a thread of its own, since this one is busy writing. Until the join, only
        // that thread touches received.
        std::thread reader([&] { received = readAll(pipe.read); });
        // The result is kept and checked after the join: a QVERIFY failing here would return with
        // the thread still joinable, and destroying such a std::thread ends the process.
        const bool written = writeWhole(pipe.write, sent.constData(), static_cast<std::size_t>(sent.size()));
        // Must come before the join, because the reader's loop ends at end of file, which needs
        // the write end closed.
        pipe.closeWrite();
        reader.join();
        QVERIFY(written);
        QCOMPARE(received, sent);

        TestPipe gone;
        gone.closeRead();
        // The write reports an error because initTestCase has SIGPIPE ignored; by default the
        // signal would end the test program.
        QVERIFY(!writeWhole(gone.write, "x", 1)); // EPIPE, not a wait
    }
};

QTEST_GUILESS_MAIN(TestPrivateChannel)
#include "test_privatechannel.moc"

// The client library through its C interface, against a stand-in program that speaks the private
// channel: every result, the bounded end of a child, and what the library must leave alone in the
// caller (signal handlers and mask, descriptors, children).
#include <tokenprompt/client.h>

#include <QtTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <new>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Allocation failure on demand, in the library too (its operator new is this one): once armed with n,
// the allocation after the next n fails, once, as it would in a host out of memory.
namespace {
std::atomic<long> allocationsBeforeFailure{-1}; // -1: none fails
std::atomic<bool> allocationFailed{false};

bool failThisAllocation()
{
    long left = allocationsBeforeFailure.load();
    while (left >= 0) {
        if (allocationsBeforeFailure.compare_exchange_weak(left, left - 1)) {
            if (left == 0)
                allocationFailed = true;
            return left == 0;
        }
    }
    return false;
}

void armAllocationFailure(long allocationsBefore)
{
    allocationFailed = false;
    allocationsBeforeFailure = allocationsBefore;
}

// Whether the armed failure happened; disarms.
bool disarmAllocationFailure()
{
    allocationsBeforeFailure = -1;
    return allocationFailed.exchange(false);
}
} // namespace

void* operator new(std::size_t size)
{
    void* memory = failThisAllocation() ? nullptr : std::malloc(size ? size : 1);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return failThisAllocation() ? nullptr : std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

constexpr char kKey[] = "0123456789abcdeffedcba987654321089abcdef01234567\n";
constexpr int kLongTimeoutMs = 20000;
// The descriptor limit a call needs, as the header and tokenprompt-client(3) give it.
constexpr rlim_t kDescriptorLimitNeeded = 35;

// Opening the directory adds a descriptor that is listed too. With 0, 1 and 2 open the loop counts
// four names, and the result is 3.
int openDescriptors()
{
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (const dirent* entry = ::readdir(dir))
        count += entry->d_name[0] != '.';
    ::closedir(dir);
    return count - 1; // the directory's own
}

// No child of this process is left, running or waiting to be reaped.
bool noChildren()
{
    siginfo_t info = {};
    // WNOWAIT leaves a dead child unreaped, so looking changes nothing. With WNOHANG a child that
    // still runs gives 0 and leaves si_pid at 0; only ECHILD means that there is no child at all.
    const bool none = ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT | __WALL) < 0 && errno == ECHILD;
    if (!none)
        qWarning("child left: %d", int(info.si_pid));
    return none;
}

// A missing file gives a text of its own, so that it cannot pass for an empty one. The tests rely
// on both: an empty text was sent, or a view has not ended yet.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Looks at the whole buffer and not just up to the first zero byte, so PIN digits left behind a
// terminator are found.
bool allZero(const char* buffer, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (buffer[i] != 0)
            return false;
    }
    return true;
}

// Atomic because the handlers may run in whichever thread takes the signal, in the middle of
// anything.
std::atomic<int> pipeSignals{0};
std::atomic<int> childSignals{0};
// A signal handler gets no argument of ours, so the handle reaches cancelFromHandler this way. It
// has to be set before the signal can come.
tp_client* clientToCancel = nullptr;

void countPipe(int)
{
    ++pipeSignals;
}
void countChild(int)
{
    ++childSignals;
}
// A host's handler that reaps every child it can, as many event loops do.
std::atomic<int> reapedByHost{0};
void reapEveryChild(int)
{
    const int savedErrno = errno;
    while (::waitpid(-1, nullptr, WNOHANG) > 0)
        ++reapedByHost;
    errno = savedErrno;
}

// The caller's SIGCHLD policy for one test: set on construction, the previous one back on destruction.
// Whether the kernel has clone3, which the library's relay is made with (no exit signal, a pidfd).
// An empty clone3 call is refused with EINVAL where it exists; qemu-user answers ENOSYS, and refuses
// CLONE_PIDFD too, so the library falls back to a plain fork.
bool kernelClonesWithoutExitSignal()
{
    errno = 0;
    return !(::syscall(SYS_clone3, nullptr, 0) == -1 && errno == ENOSYS);
}

class ChildSignalPolicy
{
public:
    enum Kind
    {
        Default,
        Ignored,
        NoChildWait,   // SA_NOCLDWAIT with a counting handler
        ReapingHandler // waitpid(-1) in the handler
    };
    explicit ChildSignalPolicy(Kind kind)
    {
        struct sigaction action = {};
        action.sa_handler = kind == Default       ? SIG_DFL
                            : kind == Ignored     ? SIG_IGN
                            : kind == NoChildWait ? countChild
                                                  : reapEveryChild;
        action.sa_flags = kind == NoChildWait ? SA_NOCLDWAIT : 0;
        sigaction(SIGCHLD, &action, &m_previous);
        childSignals = 0;
        reapedByHost = 0;
    }
    ~ChildSignalPolicy() { sigaction(SIGCHLD, &m_previous, nullptr); }
    ChildSignalPolicy(const ChildSignalPolicy&) = delete;
    ChildSignalPolicy& operator=(const ChildSignalPolicy&) = delete;

private:
    struct sigaction m_previous = {};
};

void cancelFromHandler(int)
{
    tp_client_cancel(clientToCancel);
}

long long elapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
        .count();
}

// What a single-threaded host's loop saw: each call's result and when it was done, the longest
// tp_call_process(call, 0) took, and how often poll(2) woke.
struct LoopRun
{
    std::vector<tp_result> results;
    std::vector<long long> doneMs;
    long long longestProcessMs = 0;
    int wakeUps = 0;
};

// The host's loop: poll(2) on the descriptors of the calls not done yet, tp_call_process(call, 0) for
// each readable one, until every call is done (or, a fault, 30 s pass). Only the descriptors drive the
// calls: a poll that times out processes nothing. onDone(i) runs once call i is done.
LoopRun runLoop(const std::vector<tp_call*>& calls, const std::function<void(std::size_t)>& onDone = {})
{
    LoopRun run;
    run.results.assign(calls.size(), TP_PENDING);
    run.doneMs.assign(calls.size(), -1);
    const auto start = std::chrono::steady_clock::now();
    std::size_t left = calls.size();
    while (left > 0 && elapsedMs(start) < 30000) {
        std::vector<pollfd> fds;
        std::vector<std::size_t> which;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (run.results[i] == TP_PENDING) {
                fds.push_back({tp_call_fd(calls[i]), POLLIN, 0});
                which.push_back(i);
            }
        }
        if (::poll(fds.data(), fds.size(), 1000) <= 0)
            continue;
        ++run.wakeUps;
        for (std::size_t k = 0; k < fds.size(); ++k) {
            if (!fds[k].revents)
                continue;
            const std::size_t i = which[k];
            const auto before = std::chrono::steady_clock::now();
            const tp_result result = tp_call_process(calls[i], 0);
            run.longestProcessMs = std::max(run.longestProcessMs, elapsedMs(before));
            if (result == TP_PENDING)
                continue;
            run.results[i] = result;
            run.doneMs[i] = elapsedMs(start);
            --left;
            if (onDone)
                onDone(i);
        }
    }
    return run;
}

bool readable(int fd, int waitMs)
{
    pollfd entry = {fd, POLLIN, 0};
    return ::poll(&entry, 1, waitMs) == 1 && (entry.revents & POLLIN);
}

} // namespace

class TestClient : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests under fixed file names, so a file outlives the test that wrote it. A
    // test that reads meaning into a missing file has to remove it first.
    QTemporaryDir m_dir;
    QString m_keyPath;

    // A handle on the stand-in with the given action and more environment entries.
    tp_client* makeClient(const QByteArray& action, const QStringList& more = {})
    {
        tp_client* client = tp_client_new();
        if (!client)
            return nullptr;
        tp_client_set_program(client, FAKE_PATH);
        tp_client_set_key_file(client, QFile::encodeName(m_keyPath).constData());
        std::vector<QByteArray> entries = {"FAKE_ACTION=" + action,
                                           "FAKE_KEY=" + QFile::encodeName(m_keyPath), "PATH=/usr/bin:/bin"};
        for (const QString& entry : more)
            entries.push_back(entry.toUtf8());
        // These pointers lead into entries, so they are taken only when that list is complete, and
        // it has to live until the call below is done.
        std::vector<const char*> envp;
        for (const QByteArray& entry : entries)
            envp.push_back(entry.constData());
        // The list carries no length; the null pointer ends it, as in the environment passed to
        // execve.
        envp.push_back(nullptr);
        tp_client_set_environment(client, envp.data());
        return client;
    }

    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_keyPath = m_dir.filePath("pin.key");
        QFile key(m_keyPath);
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write(kKey);
        key.close();
        // Set explicitly, so that the mode of the key file does not depend on the umask of whoever
        // runs the tests.
        QVERIFY(::chmod(QFile::encodeName(m_keyPath).constData(), 0600) == 0);
        // The flags stay 0, without SA_RESTART, so a SIGCHLD can interrupt a blocking system call
        // in the library with EINTR. The calls have to get through that as well.
        struct sigaction action = {};
        action.sa_handler = countPipe;
        sigaction(SIGPIPE, &action, nullptr);
        action.sa_handler = countChild;
        sigaction(SIGCHLD, &action, nullptr);
    }

    void cleanupTestCase()
    {
        QCOMPARE(pipeSignals.load(), 0);
        QVERIFY(noChildren());
    }

    // Modes 9, 10 and 14 choose the verify, set and change call in pinCalls. A status of -1 goes
    // with death by a signal, and signal 0 with an ordinary exit. The second PIN is compared only
    // for mode 14.
    void pinCalls_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QByteArray>("error");

        QTest::newRow("verify") << QByteArray("pin:482916") << 9 << int(TP_ANSWERED) << QByteArray("482916")
                                << QByteArray() << 0 << 0 << QByteArray();
        // Twenty bytes fill two 8-byte cipher blocks and half of a third, so the result must end
        // after the text and not at the end of a block.
        QTest::newRow("set, 20 bytes")
            << QByteArray("pin:abcdefghij0123456789") << 10 << int(TP_ANSWERED)
            << QByteArray("abcdefghij0123456789") << QByteArray() << 0 << 0 << QByteArray();
        // One answer carries both PINs, joined by a plus.
        QTest::newRow("change") << QByteArray("pin:old123+new45678") << 14 << int(TP_ANSWERED)
                                << QByteArray("old123") << QByteArray("new45678") << 0 << 0 << QByteArray();
        // The text has a plus at index 1 and another at index 6. The expected halves are cut at
        // the last one, so an old PIN may contain a plus.
        QTest::newRow("change, old PIN with a plus")
            << QByteArray("pin:o+ld12+new456") << 14 << int(TP_ANSWERED) << QByteArray("o+ld12")
            << QByteArray("new456") << 0 << 0 << QByteArray();
        QTest::newRow("cancelled") << QByteArray("cancel") << 9 << int(TP_CANCELLED) << QByteArray()
                                   << QByteArray() << 0 << 0 << QByteArray();
        QTest::newRow("change cancelled") << QByteArray("cancel") << 14 << int(TP_CANCELLED) << QByteArray()
                                          << QByteArray() << 0 << 0 << QByteArray();
        QTest::newRow("cannot show") << QByteArray("error:cannot open the display") << 9
                                     << int(TP_CANNOT_SHOW) << QByteArray() << QByteArray() << 1 << 0
                                     << QByteArray("cannot open the display");
        // Exit status 0 is no success for a PIN call when nothing came on the answer channel,
        // unlike for tp_notice.
        QTest::newRow("ended without answer") << QByteArray("exit:0") << 10 << int(TP_DIED) << QByteArray()
                                              << QByteArray() << 0 << 0 << QByteArray();
        QTest::newRow("killed") << QByteArray("signal:9") << 9 << int(TP_DIED) << QByteArray() << QByteArray()
                                << -1 << 9 << QByteArray();
        QTest::newRow("aborted itself") << QByteArray("signal:6") << 14 << int(TP_DIED) << QByteArray()
                                        << QByteArray() << -1 << 6 << QByteArray();
        // Seven bytes cannot be 8-byte blocks, so the answer is malformed: the program ended well,
        // yet the call fails with EPROTO.
        QTest::newRow("not whole blocks") << QByteArray("raw:abcdefg") << 9 << int(TP_SYSTEM_ERROR)
                                          << QByteArray() << QByteArray() << 0 << 0 << QByteArray();
        // This answer deciphers properly but has no plus to cut at. Neither buffer may keep a part
        // of it.
        QTest::newRow("change without separator")
            << QByteArray("pin:old123new456") << 14 << int(TP_SYSTEM_ERROR) << QByteArray() << QByteArray()
            << 0 << 0 << QByteArray();
    }

    void pinCalls()
    {
        QFETCH(QByteArray, action);
        QFETCH(int, mode);
        QFETCH(int, result);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(int, status);
        QFETCH(int, signal);
        QFETCH(QByteArray, error);

        tp_client* client = makeClient(action);
        // Ten bytes more than the library asks for, to see that it clears the size it was given
        // and not just its own minimum.
        char a[TP_PIN_BUFFER_SIZE + 10];
        char b[TP_PIN_BUFFER_SIZE];
        // The filling makes the later check for zeros mean something: each zero found there was
        // written by the call.
        std::memset(a, 'x', sizeof a);
        std::memset(b, 'x', sizeof b);
        tp_result got;
        if (mode == 9)
            got = tp_verify_pin(client, a, sizeof a, kLongTimeoutMs);
        else if (mode == 10)
            got = tp_set_pin(client, a, sizeof a, kLongTimeoutMs);
        else
            got = tp_change_pin(client, a, sizeof a, b, sizeof b, kLongTimeoutMs);
        QCOMPARE(int(got), result);
        // The conversion stops at the first zero byte, so this also shows that the text is
        // terminated in the right place.
        QCOMPARE(QByteArray(a), first);
        if (mode == 14)
            QCOMPARE(QByteArray(b), second);
        // Without an answer, the buffers must hold nothing at all, over their full size.
        if (result != TP_ANSWERED)
            QVERIFY(allZero(a, sizeof a) && (mode != 14 || allZero(b, sizeof b)));
        QCOMPARE(tp_client_exit_status(client), status);
        QCOMPARE(tp_client_signal(client), signal);
        // An empty expectation means that the error line is not compared, not that it has to be
        // empty.
        if (!error.isEmpty())
            QCOMPARE(QByteArray(tp_client_error(client)), error);
        if (result == TP_SYSTEM_ERROR)
            QCOMPARE(tp_client_errno(client), EPROTO);
        tp_client_free(client);
    }

    // Whatever the caller does with SIGCHLD, every kind of end gives the result it gives by default,
    // the caller gets no SIGCHLD for the library's children and never reaps one.
    void childSignalPolicies_data()
    {
        QTest::addColumn<int>("policy");
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QByteArray>("answer");
        const struct
        {
            const char* name;
            int policy;
        } policies[] = {{"default", ChildSignalPolicy::Default},
                        {"ignored", ChildSignalPolicy::Ignored},
                        {"SA_NOCLDWAIT", ChildSignalPolicy::NoChildWait},
                        {"reaping handler", ChildSignalPolicy::ReapingHandler}};
        for (const auto& policy : policies) {
            const auto row = [&](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable(QString::asprintf("%s, %s", policy.name, name)))
                       << policy.policy;
            };
            row("PIN typed") << QByteArray("verify") << QByteArray("pin:482916") << int(TP_ANSWERED) << 0 << 0
                             << QByteArray("482916");
            row("notice") << QByteArray("notice") << QByteArray("exit:0") << int(TP_ANSWERED) << 0 << 0
                          << QByteArray();
            row("chooser chosen") << QByteArray("choose") << QByteArray("choose:/home/user/a.pdf")
                                  << int(TP_ANSWERED) << 0 << 0 << QByteArray("/home/user/a.pdf");
            row("chooser cancelled") << QByteArray("choose") << QByteArray("exit:255") << int(TP_CANCELLED)
                                     << 255 << 0 << QByteArray();
            row("view closed") << QByteArray("view") << QByteArray("view") << int(TP_ANSWERED) << 0 << 0
                               << QByteArray();
            row("no display") << QByteArray("notice") << QByteArray("error:cannot open the display")
                              << int(TP_CANNOT_SHOW) << 1 << 0 << QByteArray();
            row("killed") << QByteArray("verify") << QByteArray("signal:9") << int(TP_DIED) << -1 << 9
                          << QByteArray();
        }
    }

    void childSignalPolicies()
    {
        QFETCH(int, policy);
        const auto kind = static_cast<ChildSignalPolicy::Kind>(policy);
        if ((kind == ChildSignalPolicy::NoChildWait || kind == ChildSignalPolicy::ReapingHandler) &&
            !kernelClonesWithoutExitSignal())
            QSKIP("no clone3 here (qemu-user refuses it and CLONE_PIDFD): the library's fork fallback, "
                  "as documented, lets the host's SIGCHLD policy see its relay");
        QFETCH(QByteArray, call);
        QFETCH(QByteArray, action);
        QFETCH(int, result);
        QFETCH(int, status);
        QFETCH(int, signal);
        QFETCH(QByteArray, answer);

        tp_client* client = makeClient(action, {"FAKE_END=" + path("end")});
        QVERIFY(client);
        char buffer[64] = {};
        tp_result got = TP_INVALID;
        {
            const ChildSignalPolicy host(static_cast<ChildSignalPolicy::Kind>(policy));
            if (call == "verify") {
                got = tp_verify_pin(client, buffer, sizeof buffer, kLongTimeoutMs);
            } else if (call == "notice") {
                got = tp_notice(client, 3, kLongTimeoutMs);
            } else if (call == "choose") {
                got = tp_choose_file(client, buffer, sizeof buffer, kLongTimeoutMs);
            } else {
                got = tp_view_key_generation(client, kLongTimeoutMs);
                if (got == TP_ANSWERED)
                    got = tp_view_close(client, kLongTimeoutMs);
            }
            QCOMPARE(childSignals.load(), 0);
            QCOMPARE(reapedByHost.load(), 0);
        }
        QCOMPARE(int(got), result);
        QCOMPARE(tp_client_exit_status(client), status);
        QCOMPARE(tp_client_signal(client), signal);
        QCOMPARE(QByteArray(buffer), answer);
        tp_client_free(client);
        QVERIFY(noChildren());
    }

    // The key file is read before the program starts; its problem is the call's error line.
    void keyFileProblems()
    {
        tp_client* client = makeClient("pin:482916");
        tp_client_set_key_file(client, QFile::encodeName(path("absent.key")).constData());
        char pin[TP_PIN_BUFFER_SIZE];
        QCOMPARE(tp_verify_pin(client, pin, sizeof pin, kLongTimeoutMs), TP_SYSTEM_ERROR);
        QCOMPARE(tp_client_errno(client), ENOENT);
        QVERIFY(QByteArray(tp_client_error(client)).contains("does not exist"));
        // -1 here, together with no answer, fits a call that never had a program to wait for.
        QCOMPARE(tp_client_exit_status(client), -1);
        tp_client_free(client);
    }

    void invalidArguments()
    {
        tp_client* client = makeClient("pin:482916");
        // One byte less than the smallest buffer accepted. It is cleared even though the call is
        // refused, so a caller who ignores the result finds no stale bytes.
        char small[TP_PIN_BUFFER_SIZE - 1];
        std::memset(small, 'x', sizeof small);
        QCOMPARE(tp_verify_pin(client, small, sizeof small, kLongTimeoutMs), TP_INVALID);
        QVERIFY(allZero(small, sizeof small));
        char pin[TP_PIN_BUFFER_SIZE];
        QCOMPARE(tp_change_pin(client, pin, sizeof pin, nullptr, 0, kLongTimeoutMs), TP_INVALID);
        // 9, 10 and 14 are the modes of the PIN calls. tp_notice has no buffer in which a PIN
        // could come back, so it has to refuse them.
        for (int mode : {9, 10, 14, 11, 13, 2057, 2058})
            QCOMPARE(tp_notice(client, mode, kLongTimeoutMs), TP_INVALID);
        // No view has been opened on this handle, so there is nothing to close.
        QCOMPARE(tp_view_close(client, kLongTimeoutMs), TP_INVALID);
        // Rows travel as lines of label, colon and value. Let through, this single row would
        // arrive as two: "Amount:1.00" and "Payee:Mallory".
        const tp_row forged[] = {{"Amount", "1.00\nPayee:Mallory", 0}};
        QCOMPARE(tp_view_transaction(client, forged, 1, kLongTimeoutMs), TP_INVALID);
        // A line feed is accepted in this text, as views() shows, but other control characters
        // such as the bell are not.
        QCOMPARE(tp_view_press_ok(client, "bell\a", kLongTimeoutMs), TP_INVALID);
        QCOMPARE(tp_client_set_program(client, ""), -1);
        QCOMPARE(errno, EINVAL);
        tp_client_free(client);
        tp_client_free(nullptr);
    }

    // TP_INVALID says which argument and why, and a call forgets the last call's error state.
    void invalidSaysWhy_data()
    {
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("control character in a row")
            << QByteArray("row control") << QByteArray("rows[1]: holds a control character");
        QTest::newRow("colon in a label")
            << QByteArray("row colon") << QByteArray("rows[0]: the label holds a ':'");
        QTest::newRow("too many rows") << QByteArray("rows 1001") << QByteArray("1001 rows: at most 1000");
        QTest::newRow("PIN buffer too small")
            << QByteArray("pin small") << QByteArray("pin: 20 bytes; a PIN buffer needs at least 21");
        QTest::newRow("new PIN missing") << QByteArray("change null") << QByteArray("new_pin is NULL");
        QTest::newRow("not a notice") << QByteArray("notice 9") << QByteArray("mode 9 is not a notice");
        QTest::newRow("prompt with a bell")
            << QByteArray("prompt bell") << QByteArray("prompt: holds a control character");
        QTest::newRow("no view to close") << QByteArray("close") << QByteArray("no status view is open");
    }

    void invalidSaysWhy()
    {
        QFETCH(QByteArray, call);
        QFETCH(QByteArray, error);
        tp_client* client = makeClient("exit:0");
        // A failed call first: its errno and line must not show through the next call's result.
        tp_client_set_program(client, "/nonexistent/tokenprompt");
        QCOMPARE(tp_notice(client, 3, kLongTimeoutMs), TP_SYSTEM_ERROR);
        QCOMPARE(tp_client_errno(client), ENOENT);
        char pin[TP_PIN_BUFFER_SIZE];
        const tp_row rows[] = {{"Payee", "Li", 0}, {"Amount", "1.00\r", 0}};
        const tp_row colon[] = {{"Pay:ee", "Li", 0}};
        std::vector<tp_row> many(1001, tp_row{"Payee", "Li", 0});
        tp_result result = TP_ANSWERED;
        if (call == "row control")
            result = tp_view_transaction(client, rows, 2, kLongTimeoutMs);
        else if (call == "row colon")
            result = tp_view_transaction(client, colon, 1, kLongTimeoutMs);
        else if (call == "rows 1001")
            result = tp_view_transaction(client, many.data(), many.size(), kLongTimeoutMs);
        else if (call == "pin small")
            result = tp_verify_pin(client, pin, sizeof pin - 1, kLongTimeoutMs);
        else if (call == "change null")
            result = tp_change_pin(client, pin, sizeof pin, nullptr, 0, kLongTimeoutMs);
        else if (call == "notice 9")
            result = tp_notice(client, 9, kLongTimeoutMs);
        else if (call == "prompt bell")
            result = tp_view_press_ok(client, "ring\a", kLongTimeoutMs);
        else
            result = tp_view_close(client, kLongTimeoutMs);
        QCOMPARE(result, TP_INVALID);
        QVERIFY2(QByteArray(tp_client_error(client)).startsWith(error), tp_client_error(client));
        QCOMPARE(tp_client_errno(client), 0);
        QCOMPARE(tp_client_exit_status(client), -1);
        tp_client_free(client);
    }

    // ENOENT and EACCES come from the program or the key file: the error line names which.
    void programOrKeyFile_data()
    {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QByteArray>("keyFile");
        QTest::addColumn<int>("error");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("no program") << QByteArray("/nonexistent/tokenprompt") << QByteArray() << ENOENT
                                    << QByteArray("program /nonexistent/tokenprompt: ");
        QTest::newRow("program not executable")
            << QByteArray("key") << QByteArray() << EACCES << QByteArray("program ");
        QTest::newRow("no key file") << QByteArray() << QByteArray("/nonexistent/pin.key") << ENOENT
                                     << QByteArray("key file /nonexistent/pin.key: ");
    }

    void programOrKeyFile()
    {
        QFETCH(QByteArray, program);
        QFETCH(QByteArray, keyFile);
        QFETCH(int, error);
        QFETCH(QByteArray, line);
        tp_client* client = makeClient("pin:482916");
        if (program == "key") // a file that is not executable
            program = QFile::encodeName(m_keyPath);
        if (!program.isEmpty())
            tp_client_set_program(client, program.constData());
        if (!keyFile.isEmpty())
            tp_client_set_key_file(client, keyFile.constData());
        char pin[TP_PIN_BUFFER_SIZE];
        QCOMPARE(tp_verify_pin(client, pin, sizeof pin, kLongTimeoutMs), TP_SYSTEM_ERROR);
        QCOMPARE(tp_client_errno(client), error);
        QVERIFY2(QByteArray(tp_client_error(client)).startsWith(line), tp_client_error(client));
        tp_client_free(client);
    }

    // The program's last line on standard error reaches a log or terminal with no control byte: escape
    // sequences, carriage returns that forge a line, C1 and broken UTF-8 are escaped as \xNN.
    void errorLineIsEscaped_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("escape sequence")
            << QByteArray("\x1b[31mred\x1b[0m\x07") << QByteArray("\\x1b[31mred\\x1b[0m\\x07");
        QTest::newRow("forged log line")
            << QByteArray("ok\rERROR: forged") << QByteArray("ok\\x0dERROR: forged");
        QTest::newRow("C1 and broken UTF-8") << QByteArray("a\xc2\x9b"
                                                           "1m b\xff c\xe2\x82")
                                             << QByteArray("a\\xc2\\x9b"
                                                           "1m b\\xff c\\xe2\\x82");
        QTest::newRow("text and backslash kept apart")
            << QByteArray("caf\xc3\xa9 \\x41 \xe2\x82\xac") << QByteArray("caf\xc3\xa9 \\\\x41 \xe2\x82\xac");
        // A log viewer that applies bidi or breaks lines at U+2028 would show another line or order.
        QTest::newRow("bidi controls and line separators")
            << QByteArray("pay \xe2\x80\xae"
                          "001\xe2\x80\xa8"
                          "forged \xe2\x81\xa6x\xef\xbb\xbf")
            << QByteArray("pay \\xe2\\x80\\xae"
                          "001\\xe2\\x80\\xa8"
                          "forged \\xe2\\x81\\xa6x\\xef\\xbb\\xbf");
        // The line is cut to what the handle keeps between whole escapes and characters: still
        // well-formed UTF-8, and no escape cut into another reading.
        const QByteArray controls = QByteArray(127, '\x01');
        const QByteArray escapedControls = QByteArray("\\x01").repeated(127);
        QTest::newRow("cut before an escape that does not fit")
            << controls + "AAA\xe2\x80\xae" << escapedControls + "AAA";
        QTest::newRow("cut before a character that does not fit")
            << controls + "AA\xe2\x82\xac\xe2\x82\xac" << escapedControls + "AA";
        QTest::newRow("cut inside a run of escapes") << controls + "A" + controls << escapedControls + "A";
    }

    void errorLineIsEscaped()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, shown);
        tp_client* client = makeClient("error:" + line);
        QCOMPARE(tp_notice(client, 3, kLongTimeoutMs), TP_CANNOT_SHOW);
        QCOMPARE(QByteArray(tp_client_error(client)), shown);
        tp_client_free(client);
    }

    // A descriptor limit too low for a call is EMFILE, with the limit needed in the line: a soft limit
    // too low for the library's own copies, and a hard one that leaves the program (which raises its
    // soft limit to the hard one) too little room to show anything. The library never starts a
    // program that could only refuse.
    void lowDescriptorLimit_data()
    {
        QTest::addColumn<rlim_t>("soft");
        QTest::addColumn<bool>("lowerHard");
        QTest::newRow("soft 16") << rlim_t(16) << false;
        QTest::newRow("soft and hard one below what the program needs")
            << rlim_t(kDescriptorLimitNeeded - 1) << true;
    }

    void lowDescriptorLimit()
    {
        QFETCH(rlim_t, soft);
        QFETCH(bool, lowerHard);
        // In a child of its own: a lowered hard limit cannot always be raised again, even by root.
        const pid_t caller = ::fork();
        if (caller == 0) {
            tp_client* client = makeClient("exit:0");
            struct rlimit saved = {};
            ::getrlimit(RLIMIT_NOFILE, &saved);
            struct rlimit low = saved;
            low.rlim_cur = soft;
            if (lowerHard)
                low.rlim_max = soft;
            if (::setrlimit(RLIMIT_NOFILE, &low) != 0)
                _exit(64);
            int code = tp_notice(client, 3, kLongTimeoutMs) == TP_SYSTEM_ERROR ? 0 : 1;
            code |= tp_client_errno(client) == EMFILE ? 0 : 2;
            const QByteArray needed = "at least " + QByteArray::number(qulonglong(kDescriptorLimitNeeded));
            code |= QByteArray(tp_client_error(client)).contains(needed) ? 0 : 4;
            // The same handle works once the limit allows.
            if (!lowerHard && ::setrlimit(RLIMIT_NOFILE, &saved) == 0)
                code |= tp_notice(client, 3, kLongTimeoutMs) == TP_ANSWERED ? 0 : 8;
            tp_client_free(client);
            _exit(code);
        }
        int status = 0;
        QCOMPARE(::waitpid(caller, &status, 0), caller);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    // A caller that closed its standard streams: the library's descriptors never take 0, 1 or 2.
    void standardStreamsClosed()
    {
        const pid_t caller = ::fork();
        if (caller == 0) {
            tp_client* client = makeClient("view", {"FAKE_END=" + path("end")});
            for (int fd = 0; fd < 3; ++fd)
                ::close(fd);
            tp_client* second = tp_client_new();
            int code = tp_view_key_generation(client, kLongTimeoutMs) == TP_ANSWERED ? 0 : 1;
            for (int fd = 0; fd < 3; ++fd)
                code |= ::fcntl(fd, F_GETFD) != -1 ? 2 << fd : 0;
            code |= tp_view_close(client, kLongTimeoutMs) == TP_ANSWERED ? 0 : 16;
            tp_client_free(second);
            tp_client_free(client);
            _exit(code);
        }
        int status = 0;
        QCOMPARE(::waitpid(caller, &status, 0), caller);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(readFile(path("end")), QByteArray("close"));
    }

    // A chosen path longer than the answer's room is the caller's buffer's problem, not a death.
    void chosenPathTooLong()
    {
        tp_client* client = makeClient("choose:/" + QByteArray(5000, 'a'));
        char chosen[PATH_MAX];
        QCOMPARE(tp_choose_file(client, chosen, sizeof chosen, kLongTimeoutMs), TP_INVALID);
        QVERIFY2(QByteArray(tp_client_error(client)).contains("does not fit"), tp_client_error(client));
        QCOMPARE(QByteArray(chosen), QByteArray());
        tp_client_free(client);
    }

    void programNotFound()
    {
        tp_client* client = makeClient("exit:0");
        tp_client_set_program(client, "/nonexistent/tokenprompt");
        QCOMPARE(tp_notice(client, 3, kLongTimeoutMs), TP_SYSTEM_ERROR);
        QCOMPARE(tp_client_errno(client), ENOENT);
        QVERIFY(QByteArray(tp_client_error(client)).contains("/nonexistent/tokenprompt"));
        tp_client_free(client);
    }

    // A launcher's activation token and startup id reach the program, from the list given or from the
    // caller's own environment alike.
    void activationTokensReachTheProgram()
    {
        const QByteArray both =
            "fake: unknown action 'none' XDG_ACTIVATION_TOKEN=wl-token-1 DESKTOP_STARTUP_ID=x11-id_TIME42";
        tp_client* client =
            makeClient("none", {"XDG_ACTIVATION_TOKEN=wl-token-1", "DESKTOP_STARTUP_ID=x11-id_TIME42"});
        QCOMPARE(tp_notice(client, 3, kLongTimeoutMs), TP_DIED);
        QCOMPARE(QByteArray(tp_client_error(client)), both);
        tp_client_free(client);

        qputenv("XDG_ACTIVATION_TOKEN", "wl-token-1");
        qputenv("DESKTOP_STARTUP_ID", "x11-id_TIME42");
        qputenv("FAKE_ACTION", "none");
        client = tp_client_new();
        tp_client_set_program(client, FAKE_PATH);
        const tp_result result = tp_notice(client, 3, kLongTimeoutMs);
        qunsetenv("XDG_ACTIVATION_TOKEN");
        qunsetenv("DESKTOP_STARTUP_ID");
        qunsetenv("FAKE_ACTION");
        QCOMPARE(result, TP_DIED);
        QCOMPARE(QByteArray(tp_client_error(client)), both);
        tp_client_free(client);
    }

    void noticeAndChooser()
    {
        tp_client* client = makeClient("exit:0");
        QCOMPARE(tp_notice(client, 3, kLongTimeoutMs), TP_ANSWERED);
        tp_client_free(client);

        char chosen[64];
        // The path comes back in clear and with its space intact; no key is involved.
        client = makeClient("choose:/home/user/a b.pdf");
        QCOMPARE(tp_choose_file(client, chosen, sizeof chosen, kLongTimeoutMs), TP_ANSWERED);
        QCOMPARE(QByteArray(chosen), QByteArray("/home/user/a b.pdf"));
        // Eight bytes cannot hold these 18 characters and a terminator. The call must say so
        // rather than hand out a shortened path.
        QCOMPARE(tp_choose_file(client, chosen, 8, kLongTimeoutMs), TP_INVALID);
        tp_client_free(client);

        // For the chooser, status 255 without an answer means that the user cancelled. The buffer
        // still holds the path from before, so finding it empty shows that it was cleared.
        client = makeClient("exit:255");
        QCOMPARE(tp_choose_file(client, chosen, sizeof chosen, kLongTimeoutMs), TP_CANCELLED);
        QCOMPARE(QByteArray(chosen), QByteArray());
        tp_client_free(client);
    }

    // A program that writes far more to standard error than a pipe holds still gets its answer through.
    void standardErrorIsDrained()
    {
        tp_client* client = makeClient("spam");
        QCOMPARE(tp_notice(client, 3, kLongTimeoutMs), TP_ANSWERED);
        QCOMPARE(QByteArray(tp_client_error(client)), QByteArray("spam end"));
        tp_client_free(client);
    }

    // Timed out: the program ends on the end of its control channel; one that ignores that and SIGTERM
    // is killed. Either way the call returns within its timeout and the bounded end.
    void timeouts_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("signal");
        QTest::newRow("ends on end of file") << QByteArray("wait") << 0 << 0;
        QTest::newRow("ignores everything but SIGKILL") << QByteArray("hang") << -1 << int(SIGKILL);
    }

    void timeouts()
    {
        QFETCH(QByteArray, action);
        QFETCH(int, status);
        QFETCH(int, signal);
        tp_client* client = makeClient(action);
        char pin[TP_PIN_BUFFER_SIZE];
        const auto start = std::chrono::steady_clock::now();
        QCOMPARE(tp_verify_pin(client, pin, sizeof pin, 300), TP_TIMED_OUT);
        // The bound is the timeout of 300 ms, one grace period each for the end of the channel and
        // for SIGTERM, and two seconds to spare for a loaded machine.
        QVERIFY2(elapsedMs(start) < 300 + 2 * TP_KILL_GRACE_MS + 2000, "the call outlived its bound");
        QCOMPARE(tp_client_exit_status(client), status);
        QCOMPARE(tp_client_signal(client), signal);
        QVERIFY(allZero(pin, sizeof pin));
        tp_client_free(client);
    }

    void cancelFromAnotherThread()
    {
        tp_client* client = makeClient("wait");
        // The pause lets the call get under way. A cancel that came earlier would be forgotten,
        // and the call below, which has no time limit, would then never end.
        std::thread canceller([client] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            tp_client_cancel(client);
        });
        char pin[TP_PIN_BUFFER_SIZE];
        QCOMPARE(tp_verify_pin(client, pin, sizeof pin, -1), TP_ABORTED);
        // The thread uses the handle, so it has to be finished before the handle is freed.
        canceller.join();
        QCOMPARE(tp_client_exit_status(client), 0);
        tp_client_free(client);
    }

    // From a signal handler, in the calling thread: the poll is interrupted and the call still ends.
    void cancelFromSignalHandler()
    {
        tp_client* client = makeClient("wait");
        clientToCancel = client;
        struct sigaction action = {};
        struct sigaction previous = {};
        action.sa_handler = cancelFromHandler;
        sigaction(SIGUSR1, &action, &previous);
        const pthread_t caller = pthread_self();
        std::thread sender([caller] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // Aimed at the calling thread. A signal sent to the whole process could be taken by
            // this helper thread, and the waiting call would not be interrupted.
            pthread_kill(caller, SIGUSR1);
        });
        QCOMPARE(tp_notice(client, 3, -1), TP_ABORTED);
        // Joined before the old action returns: by default SIGUSR1 ends the process, so a late
        // signal would kill the test run.
        sender.join();
        sigaction(SIGUSR1, &previous, nullptr);
        tp_client_free(client);
    }

    // A cancel made while no call runs ends the next call, and only that one: each call takes every
    // cancel made before its end.
    void cancelBetweenCallsEndsTheNextCall()
    {
        tp_client* client = makeClient("pin:482916");
        tp_client_cancel(client);
        tp_client_cancel(client);
        char pin[TP_PIN_BUFFER_SIZE];
        QCOMPARE(tp_verify_pin(client, pin, sizeof pin, kLongTimeoutMs), TP_ABORTED);
        QCOMPARE(tp_client_exit_status(client), -1); // nothing was started
        QCOMPARE(tp_verify_pin(client, pin, sizeof pin, kLongTimeoutMs), TP_ANSWERED);
        tp_client_cancel(client);
        QCOMPARE(tp_notice(client, 3, kLongTimeoutMs), TP_ABORTED);
        QCOMPARE(tp_verify_pin(client, pin, sizeof pin, kLongTimeoutMs), TP_ANSWERED);
        tp_client_free(client);
    }

    // A cancel from another thread or a signal handler at any instant around a call's start ends that
    // call: cancels at seeded random offsets from well before to well after the start.
    void cancelAroundTheStart()
    {
        const quint32 seed = qEnvironmentVariableIsSet("TP_CANCEL_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("TP_CANCEL_SEED"))
                                 : 20261218u;
        QRandomGenerator random(seed);
        tp_client* client = makeClient("wait");
        clientToCancel = client;
        struct sigaction action = {};
        struct sigaction previous = {};
        action.sa_handler = cancelFromHandler;
        sigaction(SIGUSR1, &action, &previous);
        const pthread_t caller = pthread_self();
        constexpr int kRounds = 40;
        constexpr int kSpreadUs = 30000; // cancels from 30 ms before to 30 ms after the start
        for (int round = 0; round < kRounds; ++round) {
            const int offsetUs = random.bounded(-kSpreadUs, kSpreadUs + 1);
            const bool fromHandler = round % 2 == 1;
            const auto startAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(40);
            std::thread canceller([&] {
                std::this_thread::sleep_until(startAt + std::chrono::microseconds(offsetUs));
                if (fromHandler)
                    pthread_kill(caller, SIGUSR1);
                else
                    tp_client_cancel(client);
            });
            std::this_thread::sleep_until(startAt);
            // Short enough that a lost cancel fails the round quickly, long for a start under load.
            const tp_result result = tp_notice(client, 3, 5000);
            canceller.join();
            QVERIFY2(
                result == TP_ABORTED,
                qPrintable(QString::asprintf("seed %u, round %d, offset %d us, %s: %s", seed, round, offsetUs,
                                             fromHandler ? "handler" : "thread", tp_result_string(result))));
        }
        sigaction(SIGUSR1, &previous, nullptr);
        tp_client_free(client);
    }

    // Out of memory at any allocation of the library's: a NULL handle or an error result, never an
    // exception into the caller (a C caller would be ended by one), nothing left behind.
    void outOfMemory()
    {
        const int descriptors = openDescriptors();
        bool failed = true;
        for (long n = 0; failed; ++n) {
            armAllocationFailure(n);
            tp_client* client = nullptr;
            bool escaped = false;
            try {
                client = tp_client_new();
            } catch (...) {
                escaped = true;
            }
            failed = disarmAllocationFailure();
            QVERIFY2(!escaped, qPrintable(QString::asprintf("tp_client_new, allocation %ld", n)));
            QVERIFY(failed ? !client : client != nullptr);
            tp_client_free(client);
        }
        const QByteArray actions[] = {"exit:0", "pin:482916", "view", "driven"};
        for (const QByteArray& action : actions) {
            failed = true;
            for (long n = 0; failed; ++n) {
                tp_client* client = makeClient(action == "driven" ? QByteArray("exit:0") : action,
                                               {"FAKE_END=" + path("end")});
                char pin[TP_PIN_BUFFER_SIZE];
                tp_result results[2] = {TP_ANSWERED, TP_ANSWERED};
                bool escaped = false;
                armAllocationFailure(n);
                try {
                    if (action == "exit:0") {
                        results[0] = tp_notice(client, 3, kLongTimeoutMs);
                    } else if (action == "driven") {
                        // No call (NULL, ENOMEM) or one whose descriptor works, whatever its result.
                        errno = 0;
                        tp_call* call = tp_call_start_notice(client, 3, kLongTimeoutMs);
                        if (!call && errno != ENOMEM)
                            results[0] = TP_INVALID;
                        else if (call && tp_call_fd(call) < 0)
                            results[0] = TP_DIED;
                        else if (call)
                            results[0] = tp_call_process(call, -1);
                        tp_call_free(call);
                    } else if (action == "view") {
                        results[0] = tp_view_key_generation(client, kLongTimeoutMs);
                        if (results[0] == TP_ANSWERED)
                            results[1] = tp_view_close(client, kLongTimeoutMs);
                    } else {
                        results[0] = tp_verify_pin(client, pin, sizeof pin, kLongTimeoutMs);
                    }
                } catch (...) {
                    escaped = true;
                }
                failed = disarmAllocationFailure();
                const QString where = QString::asprintf("%s, allocation %ld", action.constData(), n);
                QVERIFY2(!escaped, qPrintable(where));
                for (tp_result result : results) {
                    QVERIFY2(result == TP_ANSWERED || (failed && result == TP_SYSTEM_ERROR),
                             qPrintable(where));
                    if (result == TP_SYSTEM_ERROR)
                        QCOMPARE(tp_client_errno(client), ENOMEM);
                }
                tp_client_free(client);
                QVERIFY2(noChildren(), qPrintable(where));
            }
        }
        QCOMPARE(openDescriptors(), descriptors);
    }

    // The library's one thread (draining an open view's standard error) blocks every signal, whatever
    // the caller's mask: none of the caller's handlers ever runs on it.
    void libraryThreadBlocksSignals()
    {
        const QStringList before = QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        tp_client* client = makeClient("view", {"FAKE_END=" + path("end")});
        sigset_t none;
        sigset_t previous;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, &previous);
        const tp_result opened = tp_view_key_generation(client, kLongTimeoutMs);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        QCOMPARE(opened, TP_ANSWERED);
        QStringList added = QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& task : before)
            added.removeAll(task);
        QCOMPARE(added.size(), 1);
        // Once it sleeps in its poll it runs with the mask it was given (a thread about to start may
        // still have the one its creation used).
        const QString task = "/proc/self/task/" + added.front();
        QTRY_VERIFY_WITH_TIMEOUT(readFile(task + "/stat").contains(") S "), 10000);
        QByteArray blocked;
        for (const QByteArray& line : readFile(task + "/status").split('\n')) {
            if (line.startsWith("SigBlk:"))
                blocked = line.mid(7).trimmed();
        }
        const quint64 mask = blocked.toULongLong(nullptr, 16);
        for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGCHLD,
                           SIGWINCH, SIGRTMAX}) {
            QVERIFY2(mask & (quint64(1) << (signal - 1)),
                     qPrintable(
                         QString::asprintf("signal %d not blocked: SigBlk %s", signal, blocked.constData())));
        }
        QCOMPARE(tp_view_close(client, kLongTimeoutMs), TP_ANSWERED);
        tp_client_free(client);
    }

    // The child starts clean whatever the caller's signal state and inherited descriptors.
    void childStartsClean()
    {
        const int leaked = ::open("/dev/null", O_RDONLY); // not close-on-exec: must not reach the child
        struct sigaction ignore = {};
        struct sigaction previous = {};
        ignore.sa_handler = SIG_IGN;
        // An ignored signal stays ignored across exec, and a blocked one stays blocked. Unless the
        // library resets both, the child would start deaf to SIGTERM and SIGUSR2.
        sigaction(SIGTERM, &ignore, &previous);
        sigset_t blocked;
        sigset_t oldMask;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR2);
        pthread_sigmask(SIG_BLOCK, &blocked, &oldMask);

        // The text descriptor variable stands for a stale value in the caller's environment. A
        // notice has no text, so the child must not see it.
        tp_client* client = makeClient("report", {"FAKE_REPORT=" + path("report"), "TOKENPROMPT_TEXT_FD=9"});
        QCOMPARE(tp_notice(client, 3, kLongTimeoutMs), TP_ANSWERED);
        tp_client_free(client);

        // The caller's state is put back before the checks, because a failing check leaves the
        // function at once and would pass the state on to later tests.
        pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
        sigaction(SIGTERM, &previous, nullptr);
        ::close(leaked);

        const QByteArray report = readFile(path("report"));
        // The three standard descriptors, then answer, control and ready. The one opened above
        // must be missing, and so must a text descriptor.
        QVERIFY2(report.contains("fds: 0 1 2 3 4 5\n"), report.constData());
        // The line end right after the colon is the check: a signal would be listed between the
        // two.
        QVERIFY2(report.contains("blocked:\n"), report.constData());
        QVERIFY2(report.contains("ignored:\n"), report.constData());
        QVERIFY2(report.contains("args: 0 3 x\n"), report.constData());
        QVERIFY2(
            report.contains("env: TOKENPROMPT_ANSWER_FD=3 TOKENPROMPT_CONTROL_FD=4 TOKENPROMPT_READY_FD=5\n"),
            report.constData());
        QVERIFY2(report.contains("0: /dev/null\n1: /dev/null\n"), report.constData());
    }

    void views()
    {
        const QStringList files = {"FAKE_TEXT_OUT=" + path("text"), "FAKE_END=" + path("end")};
        tp_client* client = makeClient("view", files);
        const tp_row rows[] = {{"Payee", "Li Na", 0}, {"Amount", "100.00 CNY", 1}, {"", "a:b", 0}};
        QCOMPARE(tp_view_transaction(client, rows, 3, kLongTimeoutMs), TP_ANSWERED);
        // A 1 in the third field adds "black" directly after the value, with no separator. An
        // empty label still leaves its colon, so the last row starts with one.
        QCOMPARE(readFile(path("text")), QByteArray("Payee:Li Na\nAmount:100.00 CNYblack\n:a:b\n"));
        char pin[TP_PIN_BUFFER_SIZE];
        // A handle holds one view at a time, and until that is closed it refuses PIN calls as well
        // as a second view.
        QCOMPARE(tp_verify_pin(client, pin, sizeof pin, kLongTimeoutMs), TP_BUSY);
        QCOMPARE(tp_view_key_generation(client, kLongTimeoutMs), TP_BUSY);
        QCOMPARE(tp_view_close(client, kLongTimeoutMs), TP_ANSWERED);
        // "close" and not "eof": the view was asked to end and did not just lose its channel. The
        // file is complete here because tp_view_close waits for the program's end.
        QCOMPARE(readFile(path("end")), QByteArray("close"));
        QCOMPARE(tp_client_exit_status(client), 0);

        QCOMPARE(tp_view_press_ok(client, "Press OK on your token\nthen wait", kLongTimeoutMs), TP_ANSWERED);
        QCOMPARE(readFile(path("text")), QByteArray("Press OK on your token\nthen wait"));
        QCOMPARE(tp_view_close(client, kLongTimeoutMs), TP_ANSWERED);
        // No text still gives the program a text descriptor, one that ends at once. Key generation
        // below gives it none.
        QCOMPARE(tp_view_press_ok(client, nullptr, kLongTimeoutMs), TP_ANSWERED);
        QCOMPARE(readFile(path("text")), QByteArray(""));
        QCOMPARE(tp_view_close(client, kLongTimeoutMs), TP_ANSWERED);
        QCOMPARE(tp_view_key_generation(client, kLongTimeoutMs), TP_ANSWERED);
        QCOMPARE(readFile(path("text")), QByteArray("(no text descriptor)"));

        // Freeing the handle ends the view it holds.
        QFile::remove(path("end"));
        tp_client_free(client);
        QCOMPARE(readFile(path("end")), QByteArray("close"));
    }

    // The PIN dialogs' texts reach the program on the text descriptor, in its format; the prompt and
    // language stay for the handle's later dialogs, the error line is for the next PIN dialog only,
    // whatever that dialog's result. Without texts there is no text descriptor.
    void pinTexts()
    {
        tp_client* client = makeClient("pin:482916", {"FAKE_TEXT_OUT=" + path("pintext")});
        char pin[TP_PIN_BUFFER_SIZE];
        char other[TP_PIN_BUFFER_SIZE];
        QCOMPARE(tp_verify_pin(client, pin, sizeof pin, kLongTimeoutMs), TP_ANSWERED);
        QCOMPARE(readFile(path("pintext")), QByteArray("(no text descriptor)"));

        QCOMPARE(tp_client_set_pin_prompt(client, "PIN of token \"Alice\" \u200b"), 0);
        QCOMPARE(tp_client_set_pin_error(client, "Wrong PIN, 2 tries left"), 0);
        QCOMPARE(tp_client_set_pin_language(client, 1033), 0);
        QCOMPARE(tp_verify_pin(client, pin, sizeof pin, kLongTimeoutMs), TP_ANSWERED);
        QCOMPARE(readFile(path("pintext")), QByteArray("prompt=PIN of token \"Alice\" \u200b\n"
                                                       "error=Wrong PIN, 2 tries left\nlanguage=1033\n"));
        QCOMPARE(tp_set_pin(client, pin, sizeof pin, kLongTimeoutMs), TP_ANSWERED);
        QCOMPARE(readFile(path("pintext")),
                 QByteArray("prompt=PIN of token \"Alice\" \u200b\nlanguage=1033\n"));

        // A call refused before any dialog starts leaves the error line to the next dialog: the warning
        // before the token locks is never lost to a bad argument.
        QCOMPARE(tp_client_set_pin_error(client, "Wrong PIN, 1 try left"), 0);
        QCOMPARE(tp_verify_pin(client, pin, 3, kLongTimeoutMs), TP_INVALID);
        QCOMPARE(tp_verify_pin(client, nullptr, sizeof pin, kLongTimeoutMs), TP_INVALID);
        QCOMPARE(tp_client_set_pin_prompt(client, ""), 0);
        QCOMPARE(tp_client_set_pin_language(client, 0), 0);
        QCOMPARE(tp_verify_pin(client, pin, sizeof pin, kLongTimeoutMs), TP_ANSWERED);
        QCOMPARE(readFile(path("pintext")), QByteArray("error=Wrong PIN, 1 try left\n"));
        QCOMPARE(tp_change_pin(client, pin, sizeof pin, other, sizeof other, kLongTimeoutMs),
                 TP_SYSTEM_ERROR);
        QCOMPARE(readFile(path("pintext")), QByteArray("(no text descriptor)"));

        // The longest texts go whole.
        const QByteArray longest(256, 'w');
        QCOMPARE(tp_client_set_pin_prompt(client, longest.constData()), 0);
        QCOMPARE(tp_client_set_pin_error(client, longest.constData()), 0);
        QCOMPARE(tp_client_set_pin_language(client, 99999), 0);
        QCOMPARE(tp_verify_pin(client, pin, sizeof pin, kLongTimeoutMs), TP_ANSWERED);
        QCOMPARE(readFile(path("pintext")),
                 "prompt=" + longest + "\nerror=" + longest + "\nlanguage=99999\n");
        tp_client_free(client);

        // A cancelled dialog had its error line too, and the next one has none.
        client = makeClient("cancel", {"FAKE_TEXT_OUT=" + path("pintext")});
        QCOMPARE(tp_client_set_pin_error(client, "Wrong PIN, 1 try left"), 0);
        QCOMPARE(tp_verify_pin(client, pin, sizeof pin, kLongTimeoutMs), TP_CANCELLED);
        QCOMPARE(readFile(path("pintext")), QByteArray("error=Wrong PIN, 1 try left\n"));
        QCOMPARE(tp_verify_pin(client, pin, sizeof pin, kLongTimeoutMs), TP_CANCELLED);
        QCOMPARE(readFile(path("pintext")), QByteArray("(no text descriptor)"));
        tp_client_free(client);
    }

    // What the text descriptor cannot carry, or a dialog could not show as one line, is refused by
    // the setter (EINVAL), and the handle keeps what it had.
    void pinTextsRefused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("line feed") << QByteArray("two\nlines");
        QTest::newRow("carriage return") << QByteArray("back\rover");
        QTest::newRow("escape sequence") << QByteArray("\x1b[31mred");
        QTest::newRow("DEL") << QByteArray("a\x7f");
        QTest::newRow("C1 (NEL)") << QByteArray("a\xc2\x85"
                                                "b");
        QTest::newRow("right-to-left override") << QByteArray("Pay \u202elive");
        QTest::newRow("isolate") << QByteArray("a\u2066b");
        QTest::newRow("line separator") << QByteArray("a\u2028b");
        QTest::newRow("not UTF-8") << QByteArray("caf\xe9");
        QTest::newRow("overlong form") << QByteArray("\xc0\xaf");
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80");
        QTest::newRow("257 bytes") << QByteArray(257, 'w');
        QTest::newRow("257 bytes, cut sequence") << QByteArray(255, 'w') + "\xe4\xb8\xad";
    }

    void pinTextsRefused()
    {
        QFETCH(QByteArray, text);
        tp_client* client = makeClient("pin:482916", {"FAKE_TEXT_OUT=" + path("pintext")});
        QCOMPARE(tp_client_set_pin_prompt(client, "kept"), 0);
        errno = 0;
        QCOMPARE(tp_client_set_pin_prompt(client, text.constData()), -1);
        QCOMPARE(errno, EINVAL);
        errno = 0;
        QCOMPARE(tp_client_set_pin_error(client, text.constData()), -1);
        QCOMPARE(errno, EINVAL);
        char pin[TP_PIN_BUFFER_SIZE];
        QCOMPARE(tp_verify_pin(client, pin, sizeof pin, kLongTimeoutMs), TP_ANSWERED);
        QCOMPARE(readFile(path("pintext")), QByteArray("prompt=kept\n"));
        tp_client_free(client);
    }

    void pinLanguageRefused()
    {
        tp_client* client = tp_client_new();
        for (const int codePage : {-1, -2052, 100000, INT_MAX}) {
            errno = 0;
            QCOMPARE(tp_client_set_pin_language(client, codePage), -1);
            QCOMPARE(errno, EINVAL);
        }
        errno = 0;
        QCOMPARE(tp_client_set_pin_language(nullptr, 1033), -1);
        QCOMPARE(errno, EINVAL);
        QCOMPARE(tp_client_set_pin_prompt(nullptr, "a"), -1);
        QCOMPARE(tp_client_set_pin_error(nullptr, nullptr), -1);
        tp_client_free(client);
    }

    // A close of -1 means that the view never opened, so viewEnds does not try to close it; the
    // status then comes from the failed open.
    void viewEnds_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<int>("open");
        QTest::addColumn<int>("close");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("cannot show") << QByteArray("error:cannot make the channel") << int(TP_CANNOT_SHOW)
                                     << -1 << 1 << QByteArray("cannot make the channel");
        QTest::newRow("died before ready")
            << QByteArray("signal:15") << int(TP_DIED) << -1 << -1 << QByteArray();
        // The view was on screen and then exited with 7, so opening succeeds and only the close
        // finds out.
        QTest::newRow("gone before close")
            << QByteArray("view-die") << int(TP_ANSWERED) << int(TP_DIED) << 7 << QByteArray();
        QTest::newRow("never ready") << QByteArray("exit:0") << int(TP_DIED) << -1 << 0 << QByteArray();
        QTest::newRow("stderr flood while open")
            << QByteArray("view-spam") << int(TP_ANSWERED) << int(TP_ANSWERED) << 0 << QByteArray();
    }

    void viewEnds()
    {
        QFETCH(QByteArray, action);
        QFETCH(int, open);
        QFETCH(int, close);
        QFETCH(int, status);
        QFETCH(QByteArray, error);
        tp_client* client = makeClient(action, {"FAKE_END=" + path("end")});
        QCOMPARE(int(tp_view_key_generation(client, kLongTimeoutMs)), open);
        // view-die exits 300 ms after it is ready, so the 700 ms pause outlasts it. view-spam
        // writes "flooded" only when all its output has gone out, and that must happen with no
        // library call running.
        if (close >= 0) {
            // The flood is written, or the program is gone (the "close" meets a closed socket),
            // while nobody calls the library.
            if (action != "view")
                QTest::qWait(700);
            // A program that writes to standard error is never held up by it, even between calls.
            if (action == "view-spam")
                QTRY_COMPARE_WITH_TIMEOUT(readFile(path("end")), QByteArray("flooded"), 10000);
            QCOMPARE(int(tp_view_close(client, kLongTimeoutMs)), close);
        }
        QCOMPARE(tp_client_exit_status(client), status);
        if (!error.isEmpty())
            QCOMPARE(QByteArray(tp_client_error(client)), error);
        tp_client_free(client);
    }

    // A child forked from the caller holds copies of the handle's descriptors: used there, they would
    // take the parent's answer or end its view. There every call fails with ECHILD, a cancel does
    // nothing and freeing releases nothing; the parent's view and call go on as if there were no child.
    void forkedChildLeavesTheHandleAlone()
    {
        QFile::remove(path("end"));
        tp_client* viewClient = makeClient("view", {"FAKE_END=" + path("end")});
        QCOMPARE(tp_view_key_generation(viewClient, kLongTimeoutMs), TP_ANSWERED);
        tp_client* pinClient = makeClient("pin:482916");
        char pin[TP_PIN_BUFFER_SIZE];
        tp_call* call = tp_call_start_verify_pin(pinClient, pin, sizeof pin, kLongTimeoutMs);
        QVERIFY(call);
        const pid_t child = ::fork();
        if (child == 0) {
            int code = tp_view_close(viewClient, kLongTimeoutMs) == TP_SYSTEM_ERROR ? 0 : 1;
            code |= tp_client_errno(viewClient) == ECHILD ? 0 : 2;
            code |= tp_call_start_notice(viewClient, 3, 100) == nullptr && errno == ECHILD ? 0 : 4;
            code |= tp_call_process(call, kLongTimeoutMs) == TP_SYSTEM_ERROR ? 0 : 8;
            code |= tp_client_errno(pinClient) == ECHILD ? 0 : 16;
            char other[TP_PIN_BUFFER_SIZE];
            code |= tp_verify_pin(pinClient, other, sizeof other, kLongTimeoutMs) == TP_SYSTEM_ERROR ? 0 : 32;
            tp_client_cancel(viewClient);
            tp_client_cancel(pinClient);
            tp_call_free(call);
            tp_client_free(viewClient);
            tp_client_free(pinClient);
            _exit(code);
        }
        int status = -1;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(tp_call_process(call, -1), TP_ANSWERED);
        QCOMPARE(QByteArray(pin), QByteArray("482916"));
        QCOMPARE(tp_client_signal(pinClient), 0);
        tp_call_free(call);
        tp_client_free(pinClient);
        QVERIFY(!QFile::exists(path("end")));
        QCOMPARE(tp_view_close(viewClient, kLongTimeoutMs), TP_ANSWERED);
        QCOMPARE(readFile(path("end")), QByteArray("close"));
        tp_client_free(viewClient);
    }

    // A view that will not close within the timeout is ended all the same.
    void viewCloseTimesOut()
    {
        tp_client* client = makeClient("hang");
        QCOMPARE(tp_view_transaction(client, nullptr, 0, kLongTimeoutMs), TP_ANSWERED);
        QCOMPARE(tp_view_close(client, 200), TP_TIMED_OUT);
        QCOMPARE(tp_client_signal(client), int(SIGKILL));
        // The close that timed out has also ended the view, so the handle holds none any more.
        QCOMPARE(tp_view_close(client, 200), TP_INVALID);
        tp_client_free(client);
    }

    // The middleware dies with a view open: the view sees the end of its control channel.
    void viewOutlivesNoMiddleware()
    {
        // An old "eof" would satisfy the check below before the new view had written anything.
        QFile::remove(path("end"));
        const pid_t middleware = ::fork();
        if (middleware == 0) {
            tp_client* client = makeClient("view", {"FAKE_END=" + path("end")});
            // _exit runs no destructors, so neither the handle nor the temporary directory is
            // cleaned up here. The kernel alone closes the control channel, as when a process
            // dies.
            _exit(tp_view_key_generation(client, kLongTimeoutMs) == TP_ANSWERED ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(middleware, &status, 0), middleware);
        QCOMPARE(status, 0);
        // The view is a child of the process that has gone, so it cannot be waited for here; its
        // file is polled instead.
        QTRY_COMPARE_WITH_TIMEOUT(readFile(path("end")), QByteArray("eof"), 10000);
    }

    // Two threads, a handle each, open their views and close them in either order: each close ends
    // its own view, and nothing is left.
    void twoViewsFromTwoThreads()
    {
        const int before = openDescriptors();
        // TP_CLIENT_RACE_ROUNDS runs more rounds by hand, under load.
        const int rounds = qEnvironmentVariableIsSet("TP_CLIENT_RACE_ROUNDS")
                               ? qEnvironmentVariableIntValue("TP_CLIENT_RACE_ROUNDS")
                               : 20;
        for (int round = 0; round < rounds; ++round) {
            tp_client* clients[2];
            for (int i = 0; i < 2; ++i)
                clients[i] = makeClient("view", {"FAKE_END=" + path(i ? "end1" : "end0")});
            // Both files must be gone at the start of a round, since a missing file is the sign
            // that the other view is still open.
            QFile::remove(path("end0"));
            QFile::remove(path("end1"));
            std::atomic<int> opened{0};
            std::atomic<int> closeTurn{0};
            tp_result openResults[2];
            tp_result closeResults[2];
            const int first = round % 2;
            // The threads only store their results; the comparisons follow after the joins,
            // because a failing one returns from the function it stands in.
            auto run = [&](int i) {
                openResults[i] = tp_view_key_generation(clients[i], kLongTimeoutMs);
                // Counted even if the open failed, or the other thread would wait for ever.
                // Neither goes on to close until both have tried to open.
                ++opened;
                while (opened.load() < 2)
                    std::this_thread::yield();
                // In round 1, first is 1: thread 1 closes at turn 0, and thread 0 waits until the
                // turn is 1.
                while (closeTurn.load() != (i == first ? 0 : 1))
                    std::this_thread::yield();
                closeResults[i] = tp_view_close(clients[i], kLongTimeoutMs);
                const QByteArray own = readFile(path(i ? "end1" : "end0"));
                const QByteArray other = readFile(path(i ? "end0" : "end1"));
                // When the first close returns, only its own view has ended.
                if (i == first && (own != "close" || other != "(missing)"))
                    closeResults[i] = TP_INVALID;
                // Passed on only after the files were read, so the other view cannot have ended
                // through its own close by then.
                ++closeTurn;
            };
            std::thread a(run, 0);
            std::thread b(run, 1);
            a.join();
            b.join();
            for (int i = 0; i < 2; ++i) {
                QCOMPARE(openResults[i], TP_ANSWERED);
                QCOMPARE(closeResults[i], TP_ANSWERED);
                tp_client_free(clients[i]);
            }
            QCOMPARE(readFile(path("end0")), QByteArray("close"));
            QCOMPARE(readFile(path("end1")), QByteArray("close"));
        }
        QCOMPARE(openDescriptors(), before);
        QVERIFY(noChildren());
    }

    // One thread drives five calls at once through poll(2) on their descriptors: an answer, a timeout
    // that the program heeds, one that takes SIGKILL, a cancel, and a view that opens and is closed
    // through the same loop. Results and ends are those of the blocking calls; no tp_call_process
    // waits, not even through the bounded end, and the descriptors wake the loop only when a call
    // has something to do.
    void loopDrivesCallsAtOnce()
    {
        const int descriptors = openDescriptors();
        QFile::remove(path("end"));
        tp_client* clients[5] = {makeClient("pin:482916"), makeClient("wait"), makeClient("hang"),
                                 makeClient("wait"), makeClient("view", {"FAKE_END=" + path("end")})};
        char pins[3][TP_PIN_BUFFER_SIZE];
        std::memset(pins, 'x', sizeof pins);
        const std::vector<tp_call*> calls = {
            tp_call_start_verify_pin(clients[0], pins[0], sizeof pins[0], kLongTimeoutMs),
            tp_call_start_verify_pin(clients[1], pins[1], sizeof pins[1], 400),
            tp_call_start_notice(clients[2], TP_NOTICE_PIN_WRONG(3), 300),
            tp_call_start_set_pin(clients[3], pins[2], sizeof pins[2], -1),
            tp_call_start_view_key_generation(clients[4], kLongTimeoutMs)};
        for (tp_call* call : calls) {
            QVERIFY(call);
            QVERIFY(tp_call_fd(call) >= 3);
        }
        QVERIFY(allZero(pins[0], sizeof pins)); // the caller's buffers hold zeros until a call is done
        // The PIN's answer cancels the endless set-PIN call, from the loop itself.
        const LoopRun run = runLoop(calls, [&](std::size_t i) {
            if (i == 0)
                tp_client_cancel(clients[3]);
        });
        const tp_result expected[] = {TP_ANSWERED, TP_TIMED_OUT, TP_TIMED_OUT, TP_ABORTED, TP_ANSWERED};
        for (std::size_t i = 0; i < calls.size(); ++i)
            QCOMPARE(run.results[i], expected[i]);
        QCOMPARE(QByteArray(pins[0]), QByteArray("482916"));
        QVERIFY(allZero(pins[1], sizeof pins[1]) && allZero(pins[2], sizeof pins[2]));
        QCOMPARE(tp_client_exit_status(clients[1]), 0); // ended on the end of its control channel
        QCOMPARE(tp_client_signal(clients[2]), int(SIGKILL));
        QVERIFY2(run.doneMs[2] >= 300 + 2 * TP_KILL_GRACE_MS - 50 &&
                     run.doneMs[2] < 300 + 2 * TP_KILL_GRACE_MS + 2000,
                 qPrintable(QString::number(run.doneMs[2])));
        QVERIFY2(run.longestProcessMs < 100, qPrintable(QString::number(run.longestProcessMs)));
        // A descriptor that stayed readable with nothing to do would wake the loop thousands of times.
        QVERIFY2(run.wakeUps < 200, qPrintable(QString::number(run.wakeUps)));
        for (std::size_t i = 0; i < calls.size(); ++i) {
            QVERIFY(readable(tp_call_fd(calls[i]), 0)); // a done call's stays readable
            QCOMPARE(tp_call_process(calls[i], 0), run.results[i]);
            tp_call_free(calls[i]);
        }

        // The view stays open after its call, and is closed through a call of its own.
        QVERIFY(!QFile::exists(path("end")));
        char pin[TP_PIN_BUFFER_SIZE];
        QCOMPARE(tp_verify_pin(clients[4], pin, sizeof pin, kLongTimeoutMs), TP_BUSY);
        tp_call* close = tp_call_start_view_close(clients[4], kLongTimeoutMs);
        QCOMPARE(runLoop({close}).results[0], TP_ANSWERED);
        QCOMPARE(readFile(path("end")), QByteArray("close"));
        QCOMPARE(tp_client_exit_status(clients[4]), 0);
        tp_call_free(close);
        for (tp_client* client : clients)
            tp_client_free(client);
        QCOMPARE(openDescriptors(), descriptors);
        QVERIFY(noChildren());
    }

    // A call that is done as it starts returns a call all the same, whose descriptor is readable at
    // once and whose result stays; a running call's descriptor is quiet while nothing happens.
    void loopCallDoneAtStart()
    {
        tp_client* client = makeClient("hang");
        tp_client* missing = makeClient("pin:482916");
        tp_client_set_program(missing, "/nonexistent/tokenprompt");
        char pin[TP_PIN_BUFFER_SIZE];
        char small[TP_PIN_BUFFER_SIZE - 1];
        const tp_row reserved[] = {{"Payee", "Li Na", 4u}};

        tp_call* running = tp_call_start_view_key_generation(client, kLongTimeoutMs);
        QCOMPARE(runLoop({running}).results[0], TP_ANSWERED); // "hang" is ready, then never ends
        tp_call_free(running);
        tp_call* close = tp_call_start_view_close(client, -1);
        QVERIFY(!readable(tp_call_fd(close), 300));
        QCOMPARE(tp_call_process(close, 0), TP_PENDING);
        // Each started and checked in turn: the handle's end and errno are its last call's.
        const struct
        {
            const char* name;
            std::function<tp_call*()> start;
            tp_result result;
            int error;
        } cases[] = {
            {"buffer too small", [&] { return tp_call_start_verify_pin(client, small, sizeof small, 100); },
             TP_INVALID, 0},
            {"another call of the handle runs",
             [&] { return tp_call_start_verify_pin(client, pin, sizeof pin, 100); }, TP_BUSY, 0},
            {"reserved row flag", [&] { return tp_call_start_view_transaction(missing, reserved, 1, 100); },
             TP_INVALID, 0},
            {"program missing", [&] { return tp_call_start_notice(missing, TP_NOTICE_PIN_LOCKED, 100); },
             TP_SYSTEM_ERROR, ENOENT},
            {"cancelled before",
             [&] {
                 tp_client_cancel(missing);
                 return tp_call_start_choose_file(missing, pin, sizeof pin, 100);
             },
             TP_ABORTED, 0},
        };
        for (const auto& c : cases) {
            tp_call* call = c.start();
            QVERIFY2(call && readable(tp_call_fd(call), 0), c.name);
            QVERIFY2(tp_call_process(call, 0) == c.result && tp_call_process(call, -1) == c.result, c.name);
            QVERIFY2(tp_client_errno(missing) == c.error || c.error == 0, c.name);
            tp_call_free(call);
        }
        // The refusals left the running call alone; freeing it ends it in bounded time.
        QCOMPARE(tp_call_process(close, 0), TP_PENDING);
        tp_call_free(close);
        QCOMPARE(tp_client_signal(client), int(SIGKILL));

        errno = 0;
        QVERIFY(!tp_call_start_notice(nullptr, TP_NOTICE_PIN_LOCKED, 100));
        QCOMPARE(errno, EINVAL);
        QCOMPARE(tp_call_fd(nullptr), -1);
        QCOMPARE(tp_call_process(nullptr, 0), TP_INVALID);
        tp_call_free(nullptr);
        tp_client_free(missing);
        tp_client_free(client);
        QVERIFY(noChildren());
    }

    // A handle freed with a call in progress ends that call as a cancel would; the call stays done,
    // and readable, until it is freed.
    void loopCallOutlivesHandle()
    {
        tp_client* client = makeClient("wait");
        char pin[TP_PIN_BUFFER_SIZE];
        tp_call* call = tp_call_start_verify_pin(client, pin, sizeof pin, -1);
        QCOMPARE(tp_call_process(call, 0), TP_PENDING);
        tp_client_free(client);
        QVERIFY(readable(tp_call_fd(call), 0));
        QCOMPARE(tp_call_process(call, 0), TP_ABORTED);
        QVERIFY(allZero(pin, sizeof pin));
        tp_call_free(call);
        QVERIFY(noChildren());
    }

    // Every path above left the caller's SIGCHLD handler in place, raised no SIGPIPE, left no child
    // and no descriptor: one more round of every kind of end, counted.
    void leavesNothingBehind()
    {
        struct sigaction before = {};
        sigaction(SIGCHLD, nullptr, &before);
        const int descriptors = openDescriptors();
        const QByteArray actions[] = {"pin:482916", "cancel",   "signal:9", "error:x",
                                      "hang",       "view-die", "view"};
        // Each action meets a PIN call and a view call, also where the two do not fit together.
        // The results do not matter here, only what is left afterwards.
        for (const QByteArray& action : actions) {
            tp_client* client = makeClient(action, {"FAKE_END=" + path("end")});
            char pin[TP_PIN_BUFFER_SIZE];
            (void)tp_verify_pin(client, pin, sizeof pin, 300);
            if (tp_view_key_generation(client, kLongTimeoutMs) == TP_ANSWERED)
                (void)tp_view_close(client, 300);
            tp_client_free(client);
        }
        struct sigaction after = {};
        sigaction(SIGCHLD, nullptr, &after);
        // Compared with the state before the loop and with countChild, so a handler lost in an
        // earlier test shows as well.
        QVERIFY(after.sa_handler == before.sa_handler && after.sa_handler == countChild);
        QCOMPARE(pipeSignals.load(), 0);
        QCOMPARE(openDescriptors(), descriptors);
        QVERIFY(noChildren());
    }
};

// Runs on a core application without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TestClient)
#include "test_client.moc"

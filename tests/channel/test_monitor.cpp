// Tests of the close listener: what it takes for "close", the FIFO it makes, when it gives up.
#include "channel/monitor.h"

#include "asaccount.h"
#include "channel/channelsignals.h"
#include "platform/madefifo.h"
#include "platform/paths.h"
#include "platform/trustedowners.h"
#include "tokenprompt_config.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <acl/libacl.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using tokenprompt::paths::kChannel;

namespace {

// Bounds the waits for the listener: far above its slowest run on a busy machine.
constexpr int kDeadlineMs = 30000;

bool pathExists(const char* path)
{
    struct stat st = {};
    return ::lstat(path, &st) == 0;
}

// Bytes written to the FIFO that its reader has not taken yet.
int unread(int fd)
{
    int pending = -1;
    return ::ioctl(fd, FIONREAD, &pending) == 0 ? pending : -1;
}

// The FIFO's access list in short text form ("u::rw-,g::---,o::---" without a named account).
QByteArray accessList(const char* path)
{
    acl_t acl = ::acl_get_file(path, ACL_TYPE_ACCESS);
    if (!acl)
        return {};
    char* text = ::acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE | TEXT_NUMERIC_IDS);
    const QByteArray result(text);
    ::acl_free(text);
    ::acl_free(acl);
    return result;
}

// What the build's middleware account gets: write access only, when it is not this user.
QByteArray expectedAccessList()
{
    const std::optional<uid_t> middleware = tokenprompt::accountUid(tokenprompt::config::kMiddlewareUser);
    if (!middleware || *middleware == ::geteuid())
        return "u::rw-,g::---,o::---";
    return "u::rw-,u:" + QByteArray::number(*middleware) + ":-w-,g::---,m::-w-,o::---";
}

} // namespace

class TestMonitor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void messages_data();
    void messages();
    void makesItsOwnFifoWhateverStoodThere_data();
    void makesItsOwnFifoWhateverStoodThere();
    void refusesDirectoryAtPath();
    void takesThePathBackOnceFree_data();
    void takesThePathBackOnceFree();
    void givesUpWhenItCannotRemoveWhatStands_data();
    void givesUpWhenItCannotRemoveWhatStands();
    void endingSignalLeavesNoChannel_data();
    void endingSignalLeavesNoChannel();
    void signalWhileAChannelIsMadeWaitsForIt();
    void newestListenerTakesEachClose_data();
    void newestListenerTakesEachClose();
    void matchedCloseEndsProcessWhenGuiThreadIsStuck();
    void noDescriptorLeftLeavesNoChannel();
    void stopEndsListenerWithoutSignal();

private:
    mode_t m_umask = 022;
};

void TestMonitor::initTestCase()
{
    // A listener that wrongly ended leaves no reader: a write must fail, not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
}

void TestMonitor::init()
{
    m_umask = ::umask(022);
    ::unlink(kChannel);
}

void TestMonitor::cleanup()
{
    ::unlink(kChannel);
    ::umask(m_umask);
}

void TestMonitor::messages_data()
{
    QTest::addColumn<QByteArrayList>("writes"); // each write is read on its own
    QTest::addColumn<bool>("freshWriters");     // each write from a writer that then goes away
    QTest::addColumn<bool>("closes");

    QTest::newRow("the five bytes") << QByteArrayList{"close"} << false << true;
    QTest::newRow("with a NUL") << QByteArrayList{QByteArray("close\0", 6)} << false << true;
    QTest::newRow("NUL and more bytes") << QByteArrayList{QByteArray("close\0junk", 10)} << false << true;
    QTest::newRow("bare close after a longer read") << QByteArrayList{"closeXYZ", "close"} << false << true;
    QTest::newRow("after a writer came and went") << QByteArrayList{"closeXYZ", "close"} << true << true;
    QTest::newRow("with a line feed") << QByteArrayList{"close\n"} << false << false;
    QTest::newRow("doubled") << QByteArrayList{"closeclose"} << false << false;
    QTest::newRow("split across reads") << QByteArrayList{"clo", "se"} << false << false;
    QTest::newRow("upper case") << QByteArrayList{"CLOSE"} << false << false;
}

void TestMonitor::messages()
{
    QFETCH(QByteArrayList, writes);
    QFETCH(bool, freshWriters);
    QFETCH(bool, closes);

    monitor listener;
    QSignalSpy spy(&listener, &monitor::notifyTokenEvent);
    std::atomic<bool> channelGoneAtSignal{false};
    connect(
        &listener, &monitor::notifyTokenEvent, this, [&] { channelGoneAtSignal = !pathExists(kChannel); },
        Qt::DirectConnection);
    listener.start();

    int writer = -1;
    auto openWriter = [&writer] {
        QTRY_VERIFY_WITH_TIMEOUT((writer = ::open(kChannel, O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0,
                                 kDeadlineMs);
    };
    openWriter();
    auto closeWriter = qScopeGuard([&writer] { ::close(writer); });

    // Waiting until each write is taken makes it one read of its own. A fresh writer comes only
    // between writes: after the last one the listener may be removing its channel.
    for (int i = 0; i < writes.size(); ++i) {
        if (freshWriters && i > 0) {
            ::close(writer);
            openWriter();
        }
        const QByteArray& bytes = writes[i];
        QCOMPARE(::write(writer, bytes.constData(), static_cast<std::size_t>(bytes.size())),
                 ssize_t(bytes.size()));
        QTRY_COMPARE_WITH_TIMEOUT(unread(writer), 0, kDeadlineMs);
    }
    if (!closes) {
        // Still listening: a later "close" is read by this listener and ends it.
        QVERIFY(listener.isRunning());
        QCOMPARE(::write(writer, "close", 5), ssize_t(5));
    }
    QTRY_VERIFY_WITH_TIMEOUT(listener.isFinished(), kDeadlineMs);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(unread(writer), 0);
    QVERIFY(channelGoneAtSignal);
}

void TestMonitor::makesItsOwnFifoWhateverStoodThere_data()
{
    QTest::addColumn<QString>("planted"); // what stands at the path before the listener is made
    QTest::addColumn<int>("umask");       // the umask the program was started with

    QTest::newRow("nothing, umask 077") << "nothing" << 077;
    QTest::newRow("nothing, umask 000") << "nothing" << 0;
    QTest::newRow("stale file") << "file" << 022;
    QTest::newRow("stale FIFO open to all") << "fifo" << 022;
    QTest::newRow("dangling link") << "dangling link" << 022;
    QTest::newRow("link to a victim file") << "victim link" << 022;
}

// The channel is this user's own: made afresh, never through a link, readable and writable by this user
// and written by the middleware's account, no other, whatever the umask; the umask itself is kept.
void TestMonitor::makesItsOwnFifoWhateverStoodThere()
{
    QFETCH(QString, planted);
    QFETCH(int, umask);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray target = QFile::encodeName(dir.filePath("target"));
    if (planted == "file") {
        QFile file(QString::fromLatin1(kChannel));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("stale");
    } else if (planted == "fifo") {
        QCOMPARE(::mkfifo(kChannel, 0600), 0);
        QCOMPARE(::chmod(kChannel, 0666), 0);
    } else if (planted == "victim link") {
        QFile victim(QString::fromLocal8Bit(target));
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("victim");
        victim.close();
        QVERIFY(victim.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }
    if (planted.endsWith("link"))
        QCOMPARE(::symlink(target.constData(), kChannel), 0);
    ::umask(mode_t(umask));

    monitor listener;
    QCOMPARE(::umask(022), mode_t(umask));
    QCOMPARE(listener.channelError(), 0);
    struct stat st = {};
    QCOMPARE(::lstat(kChannel, &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
    QCOMPARE(st.st_mode & 0707, mode_t(0600));
    QCOMPARE(accessList(kChannel), expectedAccessList());
    QCOMPARE(st.st_uid, ::geteuid());

    struct stat targetStat = {};
    if (planted == "victim link") {
        QFile victim(QString::fromLocal8Bit(target));
        QVERIFY(victim.open(QIODevice::ReadOnly));
        QCOMPARE(victim.readAll(), QByteArray("victim"));
        QCOMPARE(::stat(target.constData(), &targetStat), 0);
        QCOMPARE(targetStat.st_mode & 07777, mode_t(0600));
    } else {
        QCOMPARE(::lstat(target.constData(), &targetStat), -1);
    }

    // And it is the FIFO the listener reads.
    QSignalSpy spy(&listener, &monitor::notifyTokenEvent);
    QVERIFY(listener.startListening(QThread::InheritPriority));
    int writer = -1;
    QTRY_VERIFY_WITH_TIMEOUT((writer = ::open(kChannel, O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0,
                             kDeadlineMs);
    QCOMPARE(::write(writer, "close", 5), ssize_t(5));
    ::close(writer);
    QVERIFY(listener.wait(kDeadlineMs));
    QCOMPARE(spy.count(), 1);
}

void TestMonitor::refusesDirectoryAtPath()
{
    QCOMPARE(::mkdir(kChannel, 0755), 0);
    auto removeDirectory = qScopeGuard([] { ::rmdir(kChannel); });

    monitor listener;
    QCOMPARE(listener.channelError(), EISDIR);
    QSignalSpy spy(&listener, &monitor::notifyTokenEvent);
    listener.start();
    QVERIFY(listener.wait(kDeadlineMs));
    QCOMPARE(spy.count(), 0);
    struct stat st = {};
    QCOMPARE(::lstat(kChannel, &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
}

namespace {

struct stat channelStat()
{
    struct stat st = {};
    if (::lstat(kChannel, &st) != 0)
        st.st_ino = 0;
    return st;
}

// The descriptors of this process that lead to the FIFO at the channel's path.
int descriptorsOnChannel()
{
    struct stat channel = {};
    if (::stat(kChannel, &channel) != 0)
        return 0;
    int count = 0;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& name : descriptors.entryList(QDir::Files | QDir::System)) {
        struct stat st = {};
        if (::stat(QFile::encodeName(descriptors.filePath(name)).constData(), &st) == 0)
            count += st.st_dev == channel.st_dev && st.st_ino == channel.st_ino;
    }
    return count;
}

// Writes "close" once a reader holds the channel open; false when none came.
bool writeClose()
{
    int writer = -1;
    for (int waited = 0; waited < kDeadlineMs && writer < 0; waited += 20) {
        writer = ::open(kChannel, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0)
            QThread::msleep(20);
    }
    if (writer < 0)
        return false;
    const bool written = ::write(writer, "close", 5) == 5;
    ::close(writer);
    return written;
}

} // namespace

void TestMonitor::takesThePathBackOnceFree_data()
{
    QTest::addColumn<QString>("planted"); // what replaces the listener's FIFO while it listens
    QTest::newRow("FIFO removed") << "nothing";
    QTest::newRow("a file of this user (a middleware's write)") << "file";
    QTest::newRow("a link of this user to a FIFO") << "link";
    QTest::newRow("a FIFO that no one holds open") << "stale fifo";
    QTest::newRow("another account's FIFO held open (removed as root)") << "other fifo";
}

// Only a running view's FIFO keeps the path from the listener. Anything else is removed without being
// followed, and the listener makes a fresh FIFO there, its own again, which the next "close" ends.
void TestMonitor::takesThePathBackOnceFree()
{
    QFETCH(QString, planted);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    monitor listener;
    QSignalSpy spy(&listener, &monitor::notifyTokenEvent);
    QVERIFY(listener.startListening(QThread::InheritPriority));
    const ino_t made = channelStat().st_ino;
    // Moved aside rather than removed: a freed inode number may be given to the new FIFO.
    QCOMPARE(::rename(kChannel, QFile::encodeName(dir.filePath("made")).constData()), 0);
    const QByteArray linked = QFile::encodeName(dir.filePath("fifo"));
    int reader = -1;
    auto closeReader = qScopeGuard([&reader] { ::close(reader); });
    if (planted == "file") {
        QFile file(QString::fromLatin1(kChannel));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("close");
    } else if (planted == "link") {
        QCOMPARE(::mkfifo(linked.constData(), 0600), 0);
        reader = ::open(linked.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QCOMPARE(::symlink(linked.constData(), kChannel), 0);
    } else if (planted.endsWith("fifo")) {
        QCOMPARE(::mkfifo(kChannel, 0600), 0);
        // A second name keeps its inode number from going to the listener's new FIFO.
        QCOMPARE(::link(kChannel, QFile::encodeName(dir.filePath("stale")).constData()), 0);
        if (planted == "other fifo") {
            QCOMPARE(::chown(kChannel, tokenprompt::testing::kNobody, tokenprompt::testing::kNoGroup), 0);
            QCOMPARE(::chmod(kChannel, 0666), 0);
            reader = ::open(kChannel, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
    }
    if (planted == "file" || planted == "link") {
        // A second name keeps its inode number from going to the listener's new FIFO (file systems
        // such as ext4 hand a freed number out again at once).
        QCOMPARE(::link(kChannel, QFile::encodeName(dir.filePath("stale")).constData()), 0);
    }
    const ino_t plantedInode = channelStat().st_ino;

    QTRY_VERIFY_WITH_TIMEOUT(S_ISFIFO(channelStat().st_mode) && channelStat().st_ino != made &&
                                 channelStat().st_ino != plantedInode,
                             kDeadlineMs);
    QCOMPARE(channelStat().st_uid, ::geteuid());
    QVERIFY(writeClose());
    QVERIFY(listener.wait(kDeadlineMs));
    QCOMPARE(spy.count(), 1);
    QVERIFY(!pathExists(kChannel));
    char read[8];
    if (reader >= 0)
        QVERIFY(::read(reader, read, sizeof read) <= 0); // nothing came through the link
}

void TestMonitor::givesUpWhenItCannotRemoveWhatStands_data()
{
    QTest::addColumn<QString>("planted"); // put at the path after the listener made its channel
    QTest::addColumn<bool>("asNobody");   // root may remove what an ordinary account may not
    QTest::addColumn<int>("error");

    QTest::newRow("another account's file") << "other file" << true << int(EPERM);
    QTest::newRow("another account's FIFO held open") << "other fifo" << true << int(EPERM);
    QTest::newRow("another account's link") << "other link" << true << int(EPERM);
    QTest::newRow("a directory") << "directory" << false << int(EISDIR);
}

// What the listener cannot remove would strand the view for good: the listener ends instead and says
// why, the object stays as it was, and nothing is written into it.
void TestMonitor::givesUpWhenItCannotRemoveWhatStands()
{
    QFETCH(QString, planted);
    QFETCH(bool, asNobody);
    QFETCH(int, error);
    if (asNobody && ::geteuid() != 0)
        QSKIP("planting another account's object needs root");

    // A directory the listener's account may move things in and out of, outside sticky /tmp.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QByteArray object = QFile::encodeName(dir.filePath("planted"));
    int reader = -1;
    auto closeReader = qScopeGuard([&reader] { ::close(reader); });
    if (planted == "other file") {
        QFile file(QFile::decodeName(object));
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (planted == "other fifo") {
        QCOMPARE(::mkfifo(object.constData(), 0666), 0);
        QCOMPARE(::chmod(object.constData(), 0666), 0);
        reader = ::open(object.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
    } else if (planted == "other link") {
        QCOMPARE(::symlink("/nonexistent", object.constData()), 0);
    } else {
        QCOMPARE(::mkdir(object.constData(), 0755), 0);
    }
    struct stat before = {};
    QCOMPARE(::lstat(object.constData(), &before), 0);
    auto removePlanted = qScopeGuard([] {
        if (::unlink(kChannel) != 0)
            ::rmdir(kChannel);
    });

    const QByteArray aside = QFile::encodeName(dir.filePath("made"));
    const auto listen = [&](QByteArray* said) {
        monitor listener;
        QSignalSpy spy(&listener, &monitor::notifyTokenEvent);
        if (!listener.startListening(QThread::InheritPriority))
            return 2;
        // The object stands where the listener's channel stood, as when a newer view has ended.
        if (::rename(kChannel, aside.constData()) != 0 || ::rename(object.constData(), kChannel) != 0)
            return 3;
        if (!listener.wait(kDeadlineMs))
            return 4;
        *said = QByteArray::fromStdString(listener.problem());
        return spy.isEmpty() && listener.channelError() == error ? 0 : 5;
    };
    QByteArray said;
    QCOMPARE(asNobody ? tokenprompt::testing::runAsNobody({}, listen, &said) : listen(&said), 0);
    QVERIFY2(said.contains("cannot remove what stands there"), said.constData());
    struct stat after = {};
    QCOMPARE(::lstat(kChannel, &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    char read[8];
    if (reader >= 0)
        QVERIFY(::read(reader, read, sizeof read) <= 0);
}

void TestMonitor::newestListenerTakesEachClose_data()
{
    QTest::addColumn<int>("listeners");
    QTest::newRow("two") << 2;
    QTest::newRow("three") << 3;
}

// A newer listener replaces the channel; each "close" ends the newest one still listening, and the
// older ones take the path back in turn.
void TestMonitor::newestListenerTakesEachClose()
{
    QFETCH(int, listeners);
    const auto count = static_cast<std::size_t>(listeners);
    std::vector<std::unique_ptr<monitor>> running;
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (std::size_t i = 0; i < count; ++i) {
        running.push_back(std::make_unique<monitor>());
        QCOMPARE(running.back()->channelError(), 0);
        spies.push_back(std::make_unique<QSignalSpy>(running.back().get(), &monitor::notifyTokenEvent));
        QVERIFY(running.back()->startListening(QThread::InheritPriority));
        // The next older one has noticed the takeover before another view starts, as between views on a
        // screen: it watches the new FIFO, beside the new listener's own two ends.
        if (i > 0)
            QTRY_COMPARE_WITH_TIMEOUT(descriptorsOnChannel(), 3, kDeadlineMs);
    }
    for (std::size_t newest = count; newest-- > 0;) {
        QVERIFY2(writeClose(), "no listener holds the channel");
        QVERIFY(running[newest]->wait(kDeadlineMs));
        for (std::size_t i = 0; i < count; ++i)
            QCOMPARE(spies[i]->count(), i >= newest ? 1 : 0);
        // The next older one makes its channel again once the path is free.
        if (newest > 0)
            QTRY_VERIFY_WITH_TIMEOUT(pathExists(kChannel), kDeadlineMs);
    }
    QVERIFY(!pathExists(kChannel));
}

namespace {

// Runs body in a child process without core files; returns the signal that ended it, 0 for none.
int endingSignalOf(const std::function<void()>& body)
{
    const pid_t child = tokenprompt::testing::forkAlone();
    if (child == 0) {
        const struct rlimit noCore = {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        body();
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

} // namespace

void TestMonitor::endingSignalLeavesNoChannel_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGQUIT") << int(SIGQUIT);
}

// From the moment the listener is made, before a status view could set anything up, an ending signal
// removes its channel and still ends the process.
void TestMonitor::endingSignalLeavesNoChannel()
{
    QFETCH(int, signal);
    const int ended = endingSignalOf([signal] {
        monitor listener;
        if (listener.channelError() == 0 && pathExists(kChannel))
            ::raise(signal);
    });
    QCOMPARE(ended, signal);
    QVERIFY(!pathExists(kChannel));
}

// A signal that comes while a channel is being made, to whichever thread, waits until the channel is
// known, then removes it and ends the process.
void TestMonitor::signalWhileAChannelIsMadeWaitsForIt()
{
    int report[2];
    QCOMPARE(::pipe(report), 0);
    const int ended = endingSignalOf([&report] {
        tokenprompt::removeChannelOnSignals(kChannel);
        int go[2];
        if (::pipe(go) != 0)
            return;
        // Started before the section: it takes the signal, which the making thread has blocked.
        std::thread sender([&go] {
            char byte = 0;
            if (::read(go[0], &byte, 1) == 1)
                ::kill(::getpid(), SIGTERM);
        });
        tokenprompt::ChannelBeingMade section;
        tokenprompt::MadeFifo fifo;
        std::string step;
        if (fifo.make(kChannel, &step) != 0)
            ::_exit(2);
        const ssize_t sent = ::write(go[1], "x", 1);
        sender.join();
        // Still alive: the handler left the signal to the section.
        const ssize_t reported = sent == 1 ? ::write(report[1], "alive", 5) : 0;
        (void)reported;
        tokenprompt::ownChannel(fifo.device(), fifo.inode());
    });
    ::close(report[1]);
    char said[8] = {};
    const ssize_t length = ::read(report[0], said, sizeof said);
    ::close(report[0]);
    QCOMPARE(QByteArray(said, int(std::max<ssize_t>(length, 0))), QByteArray("alive"));
    QCOMPARE(ended, int(SIGTERM));
    QVERIFY(!pathExists(kChannel));
}

// A process whose GUI thread never gets to the queued exit (stuck in a blocking call) still ends, with
// status 0 and its channel removed, shortly after the listener matched "close".
void TestMonitor::matchedCloseEndsProcessWhenGuiThreadIsStuck()
{
    const pid_t child = tokenprompt::testing::forkAlone();
    QVERIFY(child >= 0);
    if (child == 0) {
        auto* listener = new monitor();
        listener->endProcessOnClose(300);
        if (!listener->startListening(QThread::InheritPriority))
            ::_exit(3);
        ::pause(); // no event loop: the queued signal is never delivered
        ::_exit(4);
    }
    QVERIFY(writeClose());
    QElapsedTimer timer;
    timer.start();
    int status = -1;
    while (::waitpid(child, &status, WNOHANG) == 0 && timer.elapsed() < kDeadlineMs)
        QThread::msleep(10);
    if (timer.elapsed() >= kDeadlineMs)
        ::kill(child, SIGKILL);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(timer.elapsed() < 2000);
    QVERIFY(!pathExists(kChannel));
}

// A FIFO that its listener cannot open could never carry "close": it is not left at the path.
void TestMonitor::noDescriptorLeftLeavesNoChannel()
{
    const pid_t child = tokenprompt::testing::forkAlone();
    QVERIFY(child >= 0);
    if (child == 0) {
        delete new monitor(); // the middleware's account is looked up once, while descriptors are left
        const struct rlimit few = {64, 64};
        ::setrlimit(RLIMIT_NOFILE, &few);
        while (::open("/dev/null", O_RDONLY) >= 0) {
        }
        monitor listener;
        const bool refused = listener.channelError() == EMFILE && !listener.problem().empty();
        ::_exit(refused && !pathExists(kChannel) ? 0 : 1);
    }
    int status = -1;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

void TestMonitor::stopEndsListenerWithoutSignal()
{
    monitor listener;
    QSignalSpy spy(&listener, &monitor::notifyTokenEvent);
    QVERIFY(listener.startListening(QThread::InheritPriority));
    int writer = -1;
    QTRY_VERIFY_WITH_TIMEOUT((writer = ::open(kChannel, O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0,
                             kDeadlineMs);
    ::close(writer);

    listener.stop();
    QVERIFY(listener.isFinished());
    QCOMPARE(spy.count(), 0);
    QVERIFY(pathExists(kChannel));
}

QTEST_GUILESS_MAIN(TestMonitor)
#include "test_monitor.moc"

// Tests of a FIFO this process made: its mode whatever the umask, its ends, and what it never removes.
#include "platform/madefifo.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tokenprompt;

namespace {

// Sets the umask for the life of the object.
class Umask
{
public:
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t m_old;
};

} // namespace

class TestMadeFifo : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    void cleanup() { ::unlink(path().constData()); }
    void makes_data();
    void makes();
    void refusesWhatStandsThere();
    void removesOnlyItsOwnFifo();

private:
    QByteArray path() const { return QFile::encodeName(m_dir.filePath("fifo")); }

    QTemporaryDir m_dir;
};

void TestMadeFifo::makes_data()
{
    QTest::addColumn<int>("mask");
    QTest::newRow("umask 022") << 022;
    QTest::newRow("umask 0277 takes the owner's write bit") << 0277;
    QTest::newRow("umask 0") << 0;
}

// Mode 0600 whatever the umask, and a writer that comes and goes leaves the read end waiting for data
// rather than at end of file.
void TestMadeFifo::makes()
{
    QFETCH(int, mask);
    MadeFifo fifo;
    std::string step;
    {
        const Umask umask(static_cast<mode_t>(mask));
        QCOMPARE(fifo.make(path().constData(), &step), 0);
    }
    QVERIFY(fifo.isOpen());
    QVERIFY(fifo.isAtPath());
    struct stat st = {};
    QCOMPARE(::lstat(path().constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
    QCOMPARE(st.st_mode & 07777, 0600u);
    QCOMPARE(st.st_ino, fifo.inode());

    const int writer = ::open(path().constData(), O_WRONLY | O_NONBLOCK);
    QVERIFY(writer >= 0);
    QCOMPARE(::write(writer, "close", 5), ssize_t(5));
    ::close(writer);
    char bytes[8];
    QCOMPARE(::read(fifo.readEnd(), bytes, sizeof bytes), ssize_t(5));
    QCOMPARE(::read(fifo.readEnd(), bytes, sizeof bytes), ssize_t(-1));
    QCOMPARE(errno, EAGAIN);

    fifo.remove();
    QVERIFY(!fifo.isOpen());
    QCOMPARE(::lstat(path().constData(), &st), -1);
}

void TestMadeFifo::refusesWhatStandsThere()
{
    QFile planted(QFile::decodeName(path()));
    QVERIFY(planted.open(QIODevice::WriteOnly));
    planted.write("keep");
    planted.close();

    MadeFifo fifo;
    std::string step;
    QCOMPARE(fifo.make(path().constData(), &step), EEXIST);
    QCOMPARE(step, std::string("cannot make the FIFO"));
    QVERIFY(!fifo.isOpen());
    fifo.remove();
    QVERIFY(planted.open(QIODevice::ReadOnly));
    QCOMPARE(planted.readAll(), QByteArray("keep"));
}

// A file that took the FIFO's place is not the FIFO, even under the same name: remove() leaves it.
void TestMadeFifo::removesOnlyItsOwnFifo()
{
    MadeFifo fifo;
    std::string step;
    QCOMPARE(fifo.make(path().constData(), &step), 0);
    QCOMPARE(::unlink(path().constData()), 0);
    QCOMPARE(::mkfifo(path().constData(), 0600), 0);
    QVERIFY(!fifo.isAtPath());
    fifo.remove();
    struct stat st = {};
    QCOMPARE(::lstat(path().constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
}

QTEST_GUILESS_MAIN(TestMadeFifo)
#include "test_madefifo.moc"

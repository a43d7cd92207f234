// The runtime directory the program makes for itself when the environment gives none.
#include "launcher/runtimedir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Takes the private runtime directory through its life: made when XDG_RUNTIME_DIR is unset,
// removed by a call or by a signal that ends the process, and not made at all when the variable
// names a directory. The environment is shared by the whole process, so each test sets or unsets
// the variable before it calls providePrivateRuntimeDir. The signal test does this in a forked
// child, since the process that owns the directory has to die.
class RuntimeDirTest : public QObject
{
    Q_OBJECT

private slots:
    void removesWhatLibrariesPutThereButNothingOutside()
    {
        // Holds the targets of the links made below; a removal that followed either link would
        // delete kept.
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString kept = outside.filePath("kept");
        QFile keptFile(kept);
        QVERIFY(keptFile.open(QIODevice::WriteOnly));
        keptFile.close();

        ::unsetenv("XDG_RUNTIME_DIR");
        tokenprompt::providePrivateRuntimeDir();
        const QString dir = QString::fromLocal8Bit(std::getenv("XDG_RUNTIME_DIR"));
        QVERIFY(dir.startsWith("/tmp/tokenprompt-runtime-"));
        struct stat info
        {
        };
        // lstat does not follow links, so a link at this name would show its own mode. The mask
        // keeps the permission bits with set-id and sticky, so the mode must be exactly 0700.
        QCOMPARE(::lstat(dir.toLocal8Bit().constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, 0700u);

        // As a session's libraries leave it: a nested directory with a socket-like file, and links.
        QVERIFY(QDir(dir).mkpath("dbus-1/services"));
        QFile nested(dir + "/dbus-1/services/bus");
        QVERIFY(nested.open(QIODevice::WriteOnly));
        nested.close();
        QVERIFY(QFile::link(kept, dir + "/link-to-file"));
        QVERIFY(QFile::link(outside.path(), dir + "/dbus-1/link-to-dir"));

        tokenprompt::removePrivateRuntimeDir();
        QVERIFY2(!QFileInfo::exists(dir), qPrintable(dir + " is still there"));
        QVERIFY(QFileInfo::exists(kept));

        // A second call (exit after quick_exit's handler, say) finds nothing to do.
        tokenprompt::removePrivateRuntimeDir();
        QVERIFY(QFileInfo::exists(kept));
    }

    void aSignalTakesTheDirectoryWithIt_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("TERM") << SIGTERM;
        QTest::newRow("INT") << SIGINT;
        QTest::newRow("HUP") << SIGHUP;
        QTest::newRow("QUIT") << SIGQUIT;
    }

    // In a child that makes the directory, fills it as D-Bus would, names it on a pipe and is killed.
    void aSignalTakesTheDirectoryWithIt()
    {
        QFETCH(int, signal);
        // Made before the fork so that both processes hold it. Each closes the end it does not
        // use.
        int pipeFds[2];
        QCOMPARE(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeFds[0]);
            const struct rlimit noCore = {0, 0}; // QUIT would leave one
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::unsetenv("XDG_RUNTIME_DIR");
            tokenprompt::providePrivateRuntimeDir();
            const char* dir = std::getenv("XDG_RUNTIME_DIR");
            const QString nested = QString::fromLocal8Bit(dir) + "/dbus-1/services";
            // The temporary QFile creates the file and closes it again at the end of the
            // expression. If any step fails the child exits without writing a name, and the
            // parent's check of dir fails.
            if (!dir || !QDir().mkpath(nested) || !QFile(nested + "/bus").open(QIODevice::WriteOnly) ||
                !QFile::link("/etc", QString::fromLocal8Bit(dir) + "/link"))
                ::_exit(3);
            (void)::write(pipeFds[1], dir, std::strlen(dir));
            ::close(pipeFds[1]);
            ::pause(); // until the parent's signal
            ::_exit(4);
        }
        ::close(pipeFds[1]);
        QByteArray dir;
        char buffer[64];
        ssize_t length = 0;
        // read gives 0 only once every write end is closed, which is why the parent closed its own
        // first. The child writes the name after filling the directory, so when this loop ends the
        // tree is complete.
        while ((length = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
            dir.append(buffer, static_cast<int>(length));
        ::close(pipeFds[0]);
        QVERIFY2(dir.startsWith("/tmp/tokenprompt-runtime-"), dir.constData());
        QVERIFY(QFileInfo::exists(QString::fromLocal8Bit(dir) + "/dbus-1/services/bus"));
        QCOMPARE(::kill(child, signal), 0);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // The child has to die of the signal itself. Cleaning up and then exiting with a code
        // would hide the cause from a waiting parent, and the child's own exit codes 3 and 4 fail
        // here too.
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), signal);
        QVERIFY2(!QFileInfo::exists(QString::fromLocal8Bit(dir)), dir.constData());
        // The child's directory held a link to /etc, which the removal must not have followed.
        QVERIFY(QFileInfo::exists("/etc/passwd"));
    }

    void givenDirectoryIsLeftAlone()
    {
        QTemporaryDir given;
        QVERIFY(given.isValid());
        ::setenv("XDG_RUNTIME_DIR", given.path().toLocal8Bit().constData(), 1);
        tokenprompt::providePrivateRuntimeDir();
        QCOMPARE(QString::fromLocal8Bit(std::getenv("XDG_RUNTIME_DIR")), given.path());
        tokenprompt::removePrivateRuntimeDir();
        // Checked while given is still alive, because QTemporaryDir deletes its directory when it
        // is destroyed.
        QVERIFY(QFileInfo::exists(given.path()));
    }
};

QTEST_GUILESS_MAIN(RuntimeDirTest)
#include "test_runtimedir.moc"

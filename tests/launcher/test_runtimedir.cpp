// The runtime directory the program makes for itself when the environment gives none.
#include "launcher/runtimedir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <sys/stat.h>

class RuntimeDirTest : public QObject
{
    Q_OBJECT

private slots:
    void removesWhatLibrariesPutThereButNothingOutside()
    {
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

    void givenDirectoryIsLeftAlone()
    {
        QTemporaryDir given;
        QVERIFY(given.isValid());
        ::setenv("XDG_RUNTIME_DIR", given.path().toLocal8Bit().constData(), 1);
        tokenprompt::providePrivateRuntimeDir();
        QCOMPARE(QString::fromLocal8Bit(std::getenv("XDG_RUNTIME_DIR")), given.path());
        tokenprompt::removePrivateRuntimeDir();
        QVERIFY(QFileInfo::exists(given.path()));
    }
};

QTEST_GUILESS_MAIN(RuntimeDirTest)
#include "test_runtimedir.moc"

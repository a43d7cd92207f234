// Unit tests of the warning file reader (the prompt file is tested through its view).
#include "views/viewtextfiles.h"

#include <QTemporaryDir>
#include <QtTest>

class TestViewTextFiles : public QObject
{
    Q_OBJECT

private slots:
    void warningText_data();
    void warningText();
    void missingWarningFileGivesNothing();
};

void TestViewTextFiles::warningText_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("text of several lines")
        << QByteArray("注意:\n核对金额\n") << QByteArray("注意:\n核对金额\n");
    QTest::newRow("a NUL byte ends the text") << QByteArray("before\0after", 12) << QByteArray("before");
    QTest::newRow("empty file gives an empty text") << QByteArray() << QByteArray();
    QTest::newRow("larger than one read block") << QByteArray(10000, 'w') << QByteArray(10000, 'w');
}

void TestViewTextFiles::warningText()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("warningMsg.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    file.close();

    const std::optional<std::string> text =
        tokenprompt::readWarningText(QFile::encodeName(file.fileName()).constData());
    QVERIFY(text.has_value());
    QCOMPARE(QByteArray::fromStdString(*text), expected);
}

void TestViewTextFiles::missingWarningFileGivesNothing()
{
    QTemporaryDir dir;
    QVERIFY(!tokenprompt::readWarningText(QFile::encodeName(dir.filePath("absent")).constData()).has_value());
}

QTEST_GUILESS_MAIN(TestViewTextFiles)
#include "test_viewtextfiles.moc"

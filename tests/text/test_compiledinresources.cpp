// Rich text in the views may name compiled-in images only: a local file, however named, is never read.
#include "text/compiledinresources.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

// The compiled-in image every case may name, and its size.
const QString kLogo = QStringLiteral(":/img/logo.png");
constexpr int kLogoSide = 190;

// How tall the widget lays the markup out: a loaded 190-pixel image shows here.
int laidOutHeight(const QString& surface, const QString& markup)
{
    if (surface == "label") {
        QLabel label;
        tokenprompt::setLabelText(&label, markup);
        return label.sizeHint().height();
    }
    // A text browser, as the PIN dialog's welcome text uses, reads local files of its own accord.
    std::unique_ptr<QTextEdit> owned(surface == "text browser" ? new QTextBrowser : new QTextEdit);
    QTextEdit& box = *owned;
    tokenprompt::resolveOnlyCompiledIn(&box);
    box.append(markup);
    box.document()->setTextWidth(600);
    return qRound(box.document()->size().height());
}

} // namespace

class TestCompiledInResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(res);
        QVERIFY(m_dir.isValid());
        // The same image as a local file.
        QVERIFY(QFile::copy(kLogo, m_dir.filePath("logo.png")));
    }

    void resources_data();
    void resources();

private:
    QTemporaryDir m_dir;
};

void TestCompiledInResources::resources_data()
{
    QTest::addColumn<QString>("surface");
    QTest::addColumn<QString>("markup");
    QTest::addColumn<bool>("resolved");

    const QString file = m_dir.filePath("logo.png");
    for (const QString surface : {"text box", "text browser", "label"}) {
        const QByteArray s = surface.toLatin1();
        QTest::newRow(s + ", compiled-in image") << surface << "<p>OK<img src=\"" + kLogo + "\"></p>" << true;
        QTest::newRow(s + ", qrc URL") << surface << "<p>OK<img src=\"qrc" + kLogo + "\"></p>" << true;
        QTest::newRow(s + ", file path") << surface << "<p>OK<img src=\"" + file + "\"></p>" << false;
        QTest::newRow(s + ", file URL") << surface << "<p>OK<img src=\"file://" + file + "\"></p>" << false;
    }
}

void TestCompiledInResources::resources()
{
    QFETCH(QString, surface);
    QFETCH(QString, markup);
    QFETCH(bool, resolved);

    const int height = laidOutHeight(surface, markup);
    if (resolved)
        QVERIFY2(height >= kLogoSide, qPrintable(QString::number(height)));
    else
        QVERIFY2(height < 100, qPrintable(QString::number(height)));
}

QTEST_MAIN(TestCompiledInResources)
#include "test_compiledinresources.moc"

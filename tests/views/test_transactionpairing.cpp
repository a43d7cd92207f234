// The transaction view's invariants over generated files: whatever the user does with wheel, touchpad,
// keys or scroll bar, over whichever column, every label shown stands beside its own value; and every
// byte of every row is shown, or marked, nothing dropped and nothing added.
#include "views/show_tavbui.h"

#include "transactiongenerator.h"
#include "viewtestsupport.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>
#include <QWheelEvent>
#include <QtTest>

namespace {

// Where the label and the value column lie in the window.
const QPoint kOverLabels(110, 300);
const QPoint kOverValues(400, 300);

struct ShownRow
{
    int row;
    QRect label; // in global coordinates
    QRect value;
};

QRect globalRect(const QTableView* table, const QRect& inViewport)
{
    return QRect(table->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
}

// The rows whose label is at least partly in sight, with the rectangle of their value.
QList<ShownRow> shownRows(const QDialog& view)
{
    QList<ShownRow> rows;
    auto* table = view.findChild<QTableView*>("tableView_rows");
    const QAbstractItemModel* model = table->model();
    const QRect viewport = table->viewport()->rect();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QRect label = table->visualRect(model->index(row, 0));
        if (!label.intersects(viewport))
            continue;
        rows << ShownRow{row, globalRect(table, label),
                         globalRect(table, table->visualRect(model->index(row, 1)))};
    }
    return rows;
}

// The first row whose label does not stand at the height of its value, as a message; empty if none.
QString misalignment(const QDialog& view)
{
    for (const ShownRow& row : shownRows(view)) {
        if (row.label.top() != row.value.top() || row.label.height() != row.value.height())
            return QStringLiteral("row %1: label at y %2 (height %3), value at y %4 (height %5)")
                .arg(row.row)
                .arg(row.label.top())
                .arg(row.label.height())
                .arg(row.value.top())
                .arg(row.value.height());
    }
    return QString();
}

void wheel(QWidget* window, QPoint at, QPoint pixels, QPoint angle)
{
    QWidget* target = window->childAt(at);
    if (!target)
        return;
    const QPoint local = target->mapFrom(window, at);
    QWheelEvent event(local, target->mapToGlobal(local), pixels, angle, Qt::NoButton, Qt::NoModifier,
                      pixels.isNull() ? Qt::NoScrollPhase : Qt::ScrollUpdate, false);
    QApplication::sendEvent(target, &event);
}

// The vertical scroll bars in sight over the rows.
QList<QScrollBar*> rowScrollBars(QWidget* window)
{
    QList<QScrollBar*> bars;
    for (QScrollBar* bar : window->findChildren<QScrollBar*>()) {
        const QPoint origin = bar->mapTo(window, QPoint(0, 0));
        if (bar->orientation() == Qt::Vertical && bar->isVisible() && origin.y() > kOverLabels.y() - 150)
            bars << bar;
    }
    return bars;
}

// One input, chosen by the generator; returns what it did, for the failure message.
QString randomInput(QRandomGenerator& random, QWidget* window)
{
    const QPoint at = random.bounded(2) ? kOverLabels : kOverValues;
    const QString where = at == kOverLabels ? QStringLiteral("labels") : QStringLiteral("values");
    switch (random.bounded(6)) {
    case 0: {
        const int clicks = random.bounded(-6, 7);
        wheel(window, at, QPoint(), QPoint(0, 120 * clicks));
        return QStringLiteral("wheel %1 over the %2").arg(clicks).arg(where);
    }
    case 1: {
        const int pixels = random.bounded(-90, 91);
        wheel(window, at, QPoint(0, pixels), QPoint(0, pixels * 8));
        return QStringLiteral("smooth scroll %1 px over the %2").arg(pixels).arg(where);
    }
    case 2: {
        static const Qt::Key keys[] = {Qt::Key_Up,    Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown,
                                       Qt::Key_Home,  Qt::Key_End,  Qt::Key_Tab,    Qt::Key_Backtab,
                                       Qt::Key_Right, Qt::Key_Left};
        const Qt::Key key = keys[random.bounded(static_cast<int>(std::size(keys)))];
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(focus, key);
        return QStringLiteral("key %1").arg(QKeySequence(key).toString());
    }
    case 3: {
        // The rows' area made shorter or taller, as a larger font or another style would.
        const int height = random.bounded(60, 300);
        for (QAbstractScrollArea* area : window->findChildren<QAbstractScrollArea*>()) {
            if (area->geometry().contains(kOverLabels) || area->geometry().contains(kOverValues))
                area->resize(area->width(), height);
        }
        return QStringLiteral("rows' area %1 px high").arg(height);
    }
    default: {
        const QList<QScrollBar*> bars = rowScrollBars(window);
        if (bars.isEmpty())
            return QStringLiteral("no scroll bar to drag");
        QScrollBar* bar = bars.at(random.bounded(static_cast<int>(bars.size())));
        const int to = bar->maximum() > 0 ? random.bounded(bar->maximum() + 1) : 0;
        bar->setSliderDown(true);
        bar->setSliderPosition(to);
        bar->setSliderDown(false);
        return QStringLiteral("scroll bar dragged to %1").arg(to);
    }
    }
}

} // namespace

class TestTransactionPairing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Q_INIT_RESOURCE(res); }
    void init() { viewtest::removeFixedPaths(); }
    void cleanup() { viewtest::removeFixedPaths(); }

    void everyLabelStandsBesideItsValue_data();
    void everyLabelStandsBesideItsValue();
    void everyByteIsShownOrMarked_data() { everyLabelStandsBesideItsValue_data(); }
    void everyByteIsShownOrMarked();
    void valuesAreWholeAtTheScrollBarsEnd_data() { everyLabelStandsBesideItsValue_data(); }
    void valuesAreWholeAtTheScrollBarsEnd();
};

void TestTransactionPairing::everyLabelStandsBesideItsValue_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("maxRows");
    for (quint32 seed = 1; seed <= 12; ++seed)
        QTest::addRow("seed %u", seed) << seed << (seed % 3 == 0 ? 200 : 40);
}

void TestTransactionPairing::everyLabelStandsBesideItsValue()
{
    QFETCH(quint32, seed);
    QFETCH(int, maxRows);
    QRandomGenerator random(seed);
    const QByteArray file = viewtest::generatedTransaction(random, maxRows);
    QVERIFY(viewtest::writeFixedFile(tokenprompt::paths::kTransactionFile, file));

    show_TAVBUI view;
    view.show();
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QString problem = misalignment(view);
    QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("on opening: ") + problem));

    QStringList inputs;
    for (int step = 0; step < 60; ++step) {
        inputs << randomInput(random, &view);
        QCoreApplication::processEvents();
        problem = misalignment(view);
        QVERIFY2(problem.isEmpty(), qPrintable(problem + QStringLiteral(" after: ") + inputs.join(", ")));
    }
}

namespace {

struct ExpectedRow
{
    QString label;
    QString value;
    bool emphasised;
};

// The rows as the file format documents them, read here independently of the view's reader: lines end
// at LF (CR LF is a line end), a leading BEL is dropped, a lone BEL at the end of the file ends them,
// the first colon splits label and value (a line without one gives no row, but is counted), and a
// "black" that ends the value is taken off it and emphasises the row.
// Every byte, NUL bytes too (Qt 5 stops at a NUL when it decodes a QByteArray as such), and a byte
// order mark at the start (which QString::fromUtf8 drops there: decoded after an "x", taken off again).
QString decoded(const QByteArray& bytes)
{
    const QByteArray shielded = "x" + bytes;
    return QString::fromUtf8(shielded.constData(), static_cast<int>(shielded.size())).mid(1);
}

QList<ExpectedRow> documentedRows(QByteArray file)
{
    QList<ExpectedRow> rows;
    int withoutLabel = 0;
    if (file.endsWith("\n\a"))
        file.chop(1);
    const QList<QByteArray> lines = file.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (i == lines.size() - 1 && line.isEmpty())
            break;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith('\a'))
            line.remove(0, 1);
        const int colon = static_cast<int>(line.indexOf(':'));
        if (colon < 0) {
            withoutLabel += line.isEmpty() ? 0 : 1;
            continue;
        }
        QByteArray value = line.mid(colon + 1);
        const bool emphasised = value.endsWith("black");
        if (emphasised)
            value.chop(5);
        rows << ExpectedRow{decoded(line.left(colon + 1)), decoded(value), emphasised};
    }
    // Lines without a colon give no row; a last row says how many held anything.
    if (withoutLabel > 0)
        rows << ExpectedRow{QString(), QString::fromUtf8("……无标签的行未显示: %1").arg(withoutLabel), false};
    return rows;
}

// The laid-out field with its marks turned back into the characters they stand for, less the isolates
// put around numbers; empty and a message in problem if a hidden character is laid out as it is.
QString unmarked(QString laidOut, QString& problem)
{
    for (const char16_t c : {u'\u2066', u'\u2069', u'\u202D', u'\u202C'})
        laidOut.remove(QChar(c));
    for (const QChar ch : laidOut) {
        if (ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format ||
            ch == QChar::LineSeparator || ch == QChar::ParagraphSeparator)
            problem = QStringLiteral("U+%1 laid out unmarked").arg(ch.unicode(), 4, 16, QLatin1Char('0'));
    }
    if (laidOut.contains(QLatin1String("  ")))
        problem = QStringLiteral("two blanks laid out in a row");
    static const QRegularExpression mark(QStringLiteral("\\[U\\+([0-9A-F]{4,6})(?:\\x{00D7}(\\d+))?\\]"));
    QString text;
    int from = 0;
    for (auto it = mark.globalMatch(laidOut); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        text += laidOut.mid(from, match.capturedStart() - from);
        const char32_t c = match.captured(1).toUInt(nullptr, 16);
        const int times = match.captured(2).isEmpty() ? 1 : match.captured(2).toInt();
        text += viewtest::codePoint(c).repeated(times);
        from = static_cast<int>(match.capturedEnd());
    }
    return text + laidOut.mid(from);
}

// Whether a field shows the file's text: all of it, or a cut one that ends in an ellipsis.
bool showsField(const QString& shown, const QString& field)
{
    if (shown == field)
        return true;
    return shown.endsWith(QChar(0x2026)) && shown.size() > 1 &&
           field.startsWith(shown.left(shown.size() - 1)) && field.size() >= 1024;
}

} // namespace

void TestTransactionPairing::everyByteIsShownOrMarked()
{
    QFETCH(quint32, seed);
    QFETCH(int, maxRows);
    QRandomGenerator random(seed);
    const QByteArray file = viewtest::generatedTransaction(random, maxRows);
    QVERIFY(viewtest::writeFixedFile(tokenprompt::paths::kTransactionFile, file));
    const QList<ExpectedRow> expected = documentedRows(file);

    show_TAVBUI view;
    const QAbstractItemModel* model = view.findChild<QTableView*>("tableView_rows")->model();
    QCOMPARE(model->rowCount(), expected.size());
    for (int row = 0; row < model->rowCount(); ++row) {
        QString problem;
        const QString label = unmarked(model->index(row, 0).data().toString(), problem);
        const QString value = unmarked(model->index(row, 1).data().toString(), problem);
        const QString where = QStringLiteral("row %1 of seed %2: ").arg(row).arg(seed);
        QVERIFY2(problem.isEmpty(), qPrintable(where + problem));
        QVERIFY2(showsField(label, expected[row].label),
                 qPrintable(where + label + " / " + expected[row].label));
        QVERIFY2(showsField(value, expected[row].value),
                 qPrintable(where + value + " / " + expected[row].value));
        const bool bold = model->index(row, 1).data(Qt::FontRole).value<QFont>().weight() >= QFont::DemiBold;
        QCOMPARE(bold, expected[row].emphasised);
    }
}

// Page by page down the rows, then the horizontal scroll bar to its end: every value in sight ends in
// sight, drawn whole, emphasised or not, whatever its characters.
void TestTransactionPairing::valuesAreWholeAtTheScrollBarsEnd()
{
    QFETCH(quint32, seed);
    QFETCH(int, maxRows);
    QRandomGenerator random(seed);
    QVERIFY(viewtest::writeFixedFile(tokenprompt::paths::kTransactionFile,
                                     viewtest::generatedTransaction(random, maxRows)));
    show_TAVBUI view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* table = view.findChild<QTableView*>("tableView_rows");
    QScrollBar* down = table->verticalScrollBar();
    QScrollBar* across = table->horizontalScrollBar();
    for (int top = 0;; top += table->viewport()->height()) {
        down->setValue(top);
        QCoreApplication::processEvents();
        across->setValue(across->maximum());
        QCoreApplication::processEvents();
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QRect value = table->visualRect(table->model()->index(row, 1));
            if (value.bottom() < 0 || value.top() >= table->viewport()->height())
                continue;
            const QString cut = viewtest::valueCut(table, row);
            QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("seed %1, at %2: ").arg(seed).arg(top) + cut));
        }
        if (top >= down->maximum())
            break;
    }
}

QTEST_MAIN(TestTransactionPairing)
#include "test_transactionpairing.moc"

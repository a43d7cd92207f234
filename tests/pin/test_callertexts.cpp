// The caller's prompt and error line in the three PIN dialogs offscreen: shown whole as plain text,
// hidden characters marked, the error line set apart, the title left alone, and read by screen
// readers once, as the dialog's description. (Texts over their limits never reach a dialog: the text
// descriptor's reader refuses them, tests/channel/test_pintexts.cpp.)
#include "pin/callertexts.h"
#include "pin/pindialog.h"
#include "pin/verifypin.h"
#include "pintestsupport.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include <memory>

using tokenprompt::CallerTexts;

namespace {

constexpr int kRequestId = 52023;

// One PIN dialog of a mode, as the launcher prepares it.
struct Dialog
{
    explicit Dialog(int mode, const CallerTexts* texts)
    {
        if (mode == 9) {
            auto* verify = new VerifyPin(kRequestId);
            if (texts)
                verify->setCallerTexts(*texts);
            dialog.reset(verify);
        } else {
            auto* pin = new PinDialog;
            pin->tabFuncSelect(kRequestId, static_cast<unsigned>(mode), 2052);
            if (texts)
                pin->setCallerTexts(*texts);
            dialog.reset(pin);
        }
        dialog->show();
    }

    QLabel* label(const char* name) const
    {
        auto* found = dialog->findChild<QLabel*>(name);
        if (!found)
            qFatal("no label named %s", name);
        return found;
    }
    QLabel* prompt() const { return label("label_callerPrompt"); }
    QLabel* error() const { return label("label_callerError"); }
    // What a label shows without the line breaks it was given to fit: every line feed of a caller's
    // text is shown as a mark, so those are the only ones.
    static QString unbroken(const QLabel* shown) { return shown->text().remove(QLatin1Char('\n')); }

    // Shown whole: inside the dialog, as tall as its wrapped text needs, every line as wide as the
    // label at most, above every PIN field.
    bool showsWhole(const QLabel* shown) const
    {
        const QRect area(shown->mapTo(dialog.get(), QPoint(0, 0)), shown->size());
        if (!dialog->rect().contains(area) || shown->height() < shown->heightForWidth(shown->width()))
            return false;
        for (const QString& line : shown->text().split(QLatin1Char('\n'))) {
            if (QFontMetrics(shown->font()).horizontalAdvance(line) > shown->contentsRect().width())
                return false;
        }
        for (const QLineEdit* field : dialog->findChildren<QLineEdit*>()) {
            if (field->isVisible() && field->mapTo(dialog.get(), QPoint(0, 0)).y() < area.bottom())
                return false;
        }
        return true;
    }

    std::unique_ptr<QDialog> dialog;
};

void addModes()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("verify") << 9;
    QTest::newRow("set") << 10;
    QTest::newRow("change") << 14;
}

} // namespace

class TestCallerTexts : public QObject
{
    Q_OBJECT

private slots:
    void shownAsGiven_data() { addModes(); }
    void shownAsGiven()
    {
        QFETCH(int, mode);
        const Dialog plain(mode, nullptr);
        const CallerTexts texts{QStringLiteral("Enter the user PIN of token \"Alice\" (slot 1)"),
                                QStringLiteral("Wrong PIN, 2 tries left")};
        const Dialog d(mode, &texts);
        QCOMPARE(Dialog::unbroken(d.prompt()), texts.prompt);
        QCOMPARE(Dialog::unbroken(d.error()), texts.error);
        QVERIFY(d.showsWhole(d.prompt()));
        QVERIFY(d.showsWhole(d.error()));
        // Above the prompt, and set apart from it and from the dialog's own texts.
        QVERIFY(d.error()->y() < d.prompt()->y());
        QVERIFY(d.error()->font().bold() || d.error()->styleSheet().contains(QLatin1String("bold")));
        QVERIFY(d.error()->styleSheet().contains(QLatin1String("color:")));
        QVERIFY(d.prompt()->styleSheet().isEmpty());
        // The title stays the dialog's own.
        QCOMPARE(d.dialog->windowTitle(), plain.dialog->windowTitle());
        // Read once as the dialog opens: first in its description, the error line first; the labels
        // themselves are no objects of their own.
        QVERIFY2(d.dialog->accessibleDescription().startsWith(texts.error + QLatin1Char('\n') + texts.prompt),
                 qPrintable(d.dialog->accessibleDescription()));
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(d.dialog.get());
        QVERIFY(window);
        for (int i = 0; i < window->childCount(); ++i) {
            QObject* child = window->child(i)->object();
            QVERIFY(child != d.prompt() && child != d.error());
        }
    }

    void withoutTextsTheFormIsUnchanged_data() { addModes(); }
    void withoutTextsTheFormIsUnchanged()
    {
        QFETCH(int, mode);
        const Dialog d(mode, nullptr);
        QVERIFY(!d.prompt()->isVisible());
        QVERIFY(!d.error()->isVisible());
        QCOMPARE(d.dialog->size(), mode == 9 ? QSize(335, 205) : QSize(610, 425));
        const CallerTexts onlyPrompt{QStringLiteral("Token A"), QString()};
        const Dialog p(mode, &onlyPrompt);
        QVERIFY(p.prompt()->isVisible());
        QVERIFY(!p.error()->isVisible());
        QCOMPARE(p.dialog->accessibleDescription().section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("Token A"));
    }

    // Plain text, never markup; every character that draws nothing or reorders the text shows as a
    // mark, as in the transaction view.
    void hostileCharactersMarked_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("shown");
        const QList<std::pair<QString, QString>> cases{
            {QStringLiteral("<b>Bank</b> <img src=\"/etc/passwd\">"),
             QStringLiteral("<b>Bank</b> <img src=\"/etc/passwd\">")},
            {QStringLiteral("Pay \u202Eevil"), QStringLiteral("Pay [U+202E]evil")},
            {QStringLiteral("Wrong PIN, 2\u20DD tries"), QStringLiteral("Wrong PIN, 2[U+20DD] tries")},
            {QStringLiteral("to\u200Bken"), QStringLiteral("to[U+200B]ken")},
            {QStringLiteral("a\u2066b\u2069"), QStringLiteral("a[U+2066]b[U+2069]")},
            {QStringLiteral("two\tlines\nhere"), QStringLiteral("two[U+0009]lines[U+000A]here")},
            {QStringLiteral("far      away"), QStringLiteral("far[U+0020\u00D76]away")},
        };
        for (const int mode : {9, 10, 14}) {
            for (const auto& [given, shown] : cases)
                QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(mode).arg(shown)))
                    << mode << given << shown;
        }
    }

    void hostileCharactersMarked()
    {
        QFETCH(int, mode);
        QFETCH(QString, given);
        QFETCH(QString, shown);
        const CallerTexts texts{given, given};
        const Dialog d(mode, &texts);
        for (const QLabel* label : {d.prompt(), d.error()}) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QCOMPARE(Dialog::unbroken(label), shown);
        }
        QVERIFY(d.dialog->accessibleDescription().startsWith(shown + QLatin1Char('\n') + shown));
        QVERIFY(!d.dialog->windowTitle().contains(shown));
    }

    // The longest texts (256 bytes each), even when every character becomes a mark, show in at most
    // three lines each, the last cut with an ellipsis, whole in the tooltip; the dialog stays within a
    // 1024x600 screen (it grew to 642 pixels with a line for each mark).
    void longestTexts_data() { addModes(); }
    void longestTexts()
    {
        QFETCH(int, mode);
        const CallerTexts texts{QString(256, QLatin1Char('W')), QString(85, QChar(0x202E))};
        const Dialog d(mode, &texts);
        for (const QLabel* label : {d.prompt(), d.error()}) {
            QVERIFY(label->text().count(QLatin1Char('\n')) <= 2);
            QVERIFY(label->text().endsWith(QChar(0x2026)));
            QVERIFY(d.showsWhole(label));
            QVERIFY(!label->toolTip().isEmpty());
        }
        QVERIFY(texts.prompt.startsWith(Dialog::unbroken(d.prompt()).chopped(1)));
        QVERIFY(d.prompt()->toolTip().contains(texts.prompt));
        // The tooltip holds the marks the label cut off (the text is cut at kShownCallerTextUnits).
        QCOMPARE(d.error()->toolTip().count(QStringLiteral("[U+202E]")),
                 tokenprompt::kShownCallerTextUnits / 8);
        QVERIFY2(d.dialog->height() <= 600, qPrintable(QString::number(d.dialog->height())));
        QCOMPARE(d.dialog->width(), mode == 9 ? 335 : 610);
    }

    // A caller's error line never looks like the program's own hints, which are red.
    void errorLineIsNotRed_data() { addModes(); }
    void errorLineIsNotRed()
    {
        QFETCH(int, mode);
        const CallerTexts texts{QString(),
                                QStringLiteral("Keys typed before this window appeared were not taken")};
        const Dialog d(mode, &texts);
        const QColor shown = d.error()->palette().color(QPalette::WindowText);
        QVERIFY(!d.error()->styleSheet().contains(QLatin1String("#a4000f")));
        QVERIFY2(!(shown.red() > 2 * shown.green() && shown.red() > 2 * shown.blue()),
                 qPrintable(shown.name()));
    }
};

int main(int argc, char** argv)
{
    return pintest::runGuarded<TestCallerTexts>(argc, argv);
}

#include "test_callertexts.moc"

// The compose state machine over real compose tables: which table a locale gets, and what each key does
// to a sequence begun (compose, take back, break off, end as a shortcut).
#include "platform/keycompose.h"

#include <QTemporaryDir>
#include <QtTest>

#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

using Step = tokenprompt::KeyComposer::Step;

// One key event in the form feed() takes it. Rows write plain keys as {XKB_KEY_e}, which leaves
// shortcut false.
struct Press
{
    quint32 keysym;
    bool shortcut = false;
};

// Marks a key as pressed for a shortcut. The alt row uses it too, since feed() is told only that
// the key is a shortcut, not which modifier is held.
Press ctrl(quint32 keysym)
{
    return {keysym, true};
}

// The table's results are read back for each Composed step, in order.
struct Outcome
{
    // Holds one entry for each press, while composed grows only on a Composed step and so may be
    // shorter or empty.
    QList<Step> steps;
    QStringList composed;
};

} // namespace

using Presses = QList<Press>;
// Stands outside the unnamed namespace because the macro specializes a Qt template. The alias
// gives the columns and QFETCH one name for the list.
Q_DECLARE_METATYPE(Presses)
Q_DECLARE_METATYPE(QList<Step>)

class TestKeyCompose : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keysStepThroughSequences_data();
    void keysStepThroughSequences();

private:
    QTemporaryDir m_home;
};

void TestKeyCompose::initTestCase()
{
    // The system's tables only: no compose file of the account running the tests.
    QVERIFY(m_home.isValid());
    // libxkbcommon looks for a user's compose file under the home and configuration directories
    // and in XCOMPOSEFILE, so all three are pointed away from the real account.
    qputenv("HOME", m_home.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XCOMPOSEFILE");
    // LC_ALL, set by each row, outranks these two; with them gone no locale of the calling shell
    // can play a part.
    qunsetenv("LC_CTYPE");
    qunsetenv("LANG");
}

// In each row steps has as many entries as presses, and composed has one string for each Composed
// among the steps.
void TestKeyCompose::keysStepThroughSequences_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("tables");
    QTest::addColumn<Presses>("presses");
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QStringList>("composed");

    const Presses deadAcuteE{{XKB_KEY_dead_acute}, {XKB_KEY_e}};
    const QList<Step> composes{Step::Composing, Step::Composed};
    // Each locale's table, or the UTF-8 one that stands in for a table the library cannot read.
    for (const char* locale : {"C.UTF-8", "en_US.utf8", "de_DE.UTF-8", "de_DE.ISO-8859-1", "de_DE.ISO8859-15",
                               "de_DE", "de_DE@euro", "fr_FR.UTF-8@euro", "xx_YY.UTF-8", "C", "POSIX"})
        QTest::addRow("%s: dead acute e", locale)
            << locale << true << deadAcuteE << composes << QStringList{"é"};
    QTest::newRow("compose s s") << "de_DE" << true << Presses{{XKB_KEY_Multi_key}, {XKB_KEY_s}, {XKB_KEY_s}}
                                 << QList<Step>{Step::Composing, Step::Composing, Step::Composed}
                                 << QStringList{"ß"};
    // Shift gives Pass yet keeps the sequence alive: the E after it still completes the dead
    // acute.
    QTest::newRow("shift takes no part")
        << "C.UTF-8" << true << Presses{{XKB_KEY_dead_acute}, {XKB_KEY_Shift_L}, {XKB_KEY_E}}
        << QList<Step>{Step::Composing, Step::Pass, Step::Composed} << QStringList{"É"};
    // The q that breaks the sequence is used up as Cancelled, and the e after it is an ordinary
    // key again.
    QTest::newRow("no such character")
        << "C.UTF-8" << true << Presses{{XKB_KEY_dead_acute}, {XKB_KEY_q}, {XKB_KEY_e}}
        << QList<Step>{Step::Composing, Step::Cancelled, Step::Pass} << QStringList{};
    // Return gives Cancelled here, not Pass, so the key that breaks a sequence does not also count
    // as a Return.
    QTest::newRow("OK in a sequence") << "C.UTF-8" << true << Presses{{XKB_KEY_dead_acute}, {XKB_KEY_Return}}
                                      << QList<Step>{Step::Composing, Step::Cancelled} << QStringList{};
    QTest::newRow("backspace takes the dead key back")
        << "C.UTF-8" << true
        << Presses{{XKB_KEY_dead_acute}, {XKB_KEY_BackSpace}, {XKB_KEY_e}, {XKB_KEY_BackSpace}}
        << QList<Step>{Step::Composing, Step::Withdrawn, Step::Pass, Step::Pass} << QStringList{};
    // Escape drops the whole sequence, not just its last key: had Compose and nothing else
    // remained, the final s would give Composing, not Pass.
    QTest::newRow("escape takes compose back")
        << "C.UTF-8" << true << Presses{{XKB_KEY_Multi_key}, {XKB_KEY_s}, {XKB_KEY_Escape}, {XKB_KEY_s}}
        << QList<Step>{Step::Composing, Step::Composing, Step::Withdrawn, Step::Pass} << QStringList{};
    QTest::newRow("control a ends the sequence")
        << "C.UTF-8" << true << Presses{{XKB_KEY_dead_acute}, ctrl(XKB_KEY_a), {XKB_KEY_e}}
        << QList<Step>{Step::Composing, Step::Pass, Step::Pass} << QStringList{};
    // The shortcut s arrives where a plain s would complete ß, so Pass shows that the flag is
    // looked at before the sequence.
    QTest::newRow("alt ends compose")
        << "C.UTF-8" << true << Presses{{XKB_KEY_Multi_key}, {XKB_KEY_s}, ctrl(XKB_KEY_s), {XKB_KEY_s}}
        << QList<Step>{Step::Composing, Step::Composing, Step::Pass, Step::Pass} << QStringList{};
    QTest::newRow("a shortcut dead key begins nothing")
        << "C.UTF-8" << true << Presses{ctrl(XKB_KEY_dead_acute), {XKB_KEY_e}}
        << QList<Step>{Step::Pass, Step::Pass} << QStringList{};
    QTest::newRow("again after a sequence")
        << "C.UTF-8" << true
        << Presses{{XKB_KEY_dead_acute}, {XKB_KEY_e}, {XKB_KEY_dead_diaeresis}, {XKB_KEY_u}}
        << QList<Step>{Step::Composing, Step::Composed, Step::Composing, Step::Composed}
        << QStringList{"é", "ü"};
    // No table anywhere: a dead key or Compose cannot be followed.
    QTest::newRow("no tables")
        << "C.UTF-8" << false
        << Presses{{XKB_KEY_dead_acute}, {XKB_KEY_e}, {XKB_KEY_Multi_key}, {XKB_KEY_BackSpace}}
        << QList<Step>{Step::Refused, Step::Pass, Step::Refused, Step::Pass} << QStringList{};
}

void TestKeyCompose::keysStepThroughSequences()
{
    QFETCH(QString, locale);
    QFETCH(bool, tables);
    QFETCH(Presses, presses);
    QFETCH(QList<Step>, steps);
    QFETCH(QStringList, composed);
    // The locale and the table directory are set before the composer is built, because hasTable()
    // is checked straight after. Both branches below set XLOCALEDIR one way or the other, so no
    // row depends on the one before it.
    qputenv("LC_ALL", locale.toLocal8Bit());
    if (tables)
        qunsetenv("XLOCALEDIR");
    else
        qputenv("XLOCALEDIR", m_home.filePath("no-locales").toLocal8Bit());

    tokenprompt::KeyComposer composer;
    QCOMPARE(composer.hasTable(), tables);
    Outcome seen;
    for (const Press& press : presses) {
        seen.steps.append(composer.feed(press.keysym, press.shortcut));
        // The text is fetched before reset() clears the finished sequence; the same composer then
        // takes the next one, as in the row that gives é and then ü.
        if (seen.steps.back() == Step::Composed) {
            seen.composed.append(composer.composed());
            composer.reset();
        }
    }
    QCOMPARE(seen.steps, steps);
    QCOMPARE(seen.composed, composed);
}

QTEST_GUILESS_MAIN(TestKeyCompose)
#include "test_keycompose.moc"

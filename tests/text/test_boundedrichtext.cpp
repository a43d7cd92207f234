// Markup kept to a bounded subset, hidden format characters shown, long texts cut at a character
// boundary: what every surface that may read rich text is given.
#include "text/boundedrichtext.h"
#include "text/compiledinresources.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QLabel>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextStream>
#include <QtTest>

#include <memory>

using tokenprompt::HiddenControls;

namespace {

// The same helper builds runs of opening tags, runs of end tags and long texts. A count of zero
// gives no text.
QString repeated(const QString& part, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += part;
    return text;
}

// Markup of depth nested tables with text in the innermost cell.
QString nestedTables(int depth, const QString& text)
{
    // The tables stay open: nestedTables(2, "x") is two runs of table, tr and td start tags and
    // then x. Code that is given this markup must therefore cope with missing end tags as well as
    // with the depth.
    return repeated(QStringLiteral("<table><tr><td>"), depth) + text;
}

// The number of frames (tables included) below the document's root frame.
int framesBelowRoot(const QTextDocument& document)
{
    int count = 0;
    // A work list takes the place of recursion. The frame at the front is counted and its children
    // join the back: for a table within a table the list goes from the outer one to the inner one
    // to none, and the count ends at 2.
    QList<QTextFrame*> pending = document.rootFrame()->childFrames();
    while (!pending.isEmpty()) {
        ++count;
        // takeFirst() has removed the frame before its children are appended, so the list runs dry
        // once the last leaf is taken.
        pending += pending.takeFirst()->childFrames();
    }
    return count;
}

// How deep the elements of well-formed markup nest, the wrapping <qt> and empty elements not counted.
int nestingDepth(const QString& markup)
{
    // Capture 1 is the slash of an end tag and capture 2 the element's name. Only lower-case names
    // match, so this measures markup that boundedRichText has written, not arbitrary input.
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-z0-9]+)[^>]*>"));
    int depth = 0;
    int deepest = 0;
    for (auto match = tag.globalMatch(markup); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        const QString name = found.captured(2);
        // br, hr and img have no end tag, so counting them would raise the depth with nothing
        // later to lower it again.
        if (name == "qt" || name == "br" || name == "hr" || name == "img")
            continue;
        // A b element around an i element takes the depth through 1, 2, 1 and 0, and deepest stays
        // at 2. End tags must match their start tags, or the depth drifts.
        depth += found.captured(1).isEmpty() ? 1 : -1;
        deepest = qMax(deepest, depth);
    }
    return deepest;
}

QString plainTextOf(const QString& markup)
{
    // Qt's own HTML reader decides what the markup says, so the tests compare what a user would
    // read and not how the markup is spelled. Paragraph ends and br elements come back as line
    // feeds.
    QTextDocument document;
    document.setHtml(markup);
    return document.toPlainText();
}

} // namespace

// The tests go from the returned strings to the widgets that are given them. A slot with a _data
// twin runs once for each row of its table, the others run once.
class TestBoundedRichText : public QObject
{
    Q_OBJECT

private slots:
    // Registers the compiled-in images before any test runs. The macro may not be used inside a
    // namespace, which suits a slot of this global class.
    void initTestCase() { Q_INIT_RESOURCE(res); }

    void markupKeptAndDropped_data();
    void markupKeptAndDropped();
    void attributes_data();
    void attributes();
    void bounds();
    void stillReadAsRichText_data();
    void stillReadAsRichText();
    void hiddenControls_data();
    void hiddenControls();
    void elided_data();
    void elided();
    void surfacesShowNestedTablesAsText_data();
    void surfacesShowNestedTablesAsText();
    void plainTextStaysPlain();
    void plainTextInABoxKeepsEveryCharacter();
    void shippedCataloguesUnchanged();
};

// These rows compare the text a reader sees, so they hold whichever elements the bounded markup
// uses to get there.
void TestBoundedRichText::markupKeptAndDropped_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("shown"); // the document's plain text

    QTest::newRow("kept markup") << "<p><b>Press</b> <i>OK</i><br>then wait</p>"
                                 << "Press OK\nthen wait";
    // The cells of a row are joined by a blank and the rows by a line break. Without these, A, B
    // and C would run together into one word.
    QTest::newRow("table cells and rows as words and lines")
        << "<table><tr><td>A</td><td>B</td></tr><tr><td>C</td></tr></table>"
        << "A B\nC";
    QTest::newRow("link: text without the link") << "<p><a href=\"file:///etc/passwd\">here</a></p>"
                                                 << "here";
    // Plain removal of the tags would leave "T", the style rule and "x()" standing in the text.
    QTest::newRow("style, script, head and title dropped with their text")
        << "<head><title>T</title><style>p{color:white}</style></head><script>x()</script><p>Hi</p>"
        << "Hi";
    QTest::newRow("comments and declarations dropped") << "<!DOCTYPE html><p>A<!-- <b>B</b> -->C</p>"
                                                       << "AC";
    // Known references are resolved, an unknown one stays as written, and the reference to
    // character 0 becomes U+FFFD, so that no NUL gets into the text.
    QTest::newRow("character references") << "<p>&lt;b&gt; &amp; &#x41;&#66; &yen;&unknown; &#0;</p>"
                                          << QString::fromUtf8("<b> & AB ¥&unknown; \uFFFD");
    // A blank, a digit or another '<' after the bracket makes it text. The end tag right after the
    // last one must still be recognised.
    QTest::newRow("a '<' that starts no tag") << "<p>1 < 2 <3 <</p>"
                                              << "1 < 2 <3 <";
    QTest::newRow("unfinished tag at the end dropped") << "<p>OK<img src="
                                                       << "OK";
    // The b element ends while the i element inside it is still open. No letter may get lost or
    // appear twice when that is put in order.
    QTest::newRow("misnested tags") << "<b><i>x</b>y</i>z"
                                    << "xyz";
    // A tag that ended at the first '>' would leave the rest of the attribute, b and a quote, in
    // the text.
    QTest::newRow("quoted '>' inside a tag") << "<p title=\"a>b\">t</p>"
                                             << "t";
    QTest::newRow("tags in upper case") << "<P><B>x</B></P><TABLE><TR><TD>y"
                                        << "x\ny";
}

void TestBoundedRichText::markupKeptAndDropped()
{
    QFETCH(QString, markup);
    QFETCH(QString, shown);
    // Keep leaves hidden characters alone, so a difference found here comes from the handling of
    // markup.
    const QString bounded = tokenprompt::boundedRichText(markup, HiddenControls::Keep);
    QCOMPARE(plainTextOf(bounded), shown);
    QTextDocument document;
    document.setHtml(bounded);
    // A table is a frame in a QTextDocument. Zero frames proves that the tables are gone, which
    // the plain text alone could not.
    QCOMPARE(framesBelowRoot(document), 0);
}

// These rows compare the exact markup, so they also fix its form: wrapped in a qt element, names
// in lower case, values in double quotes.
void TestBoundedRichText::attributes_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("bounded");

    // The value is written without quotes and in capitals, and comes out as the quoted lower-case
    // "right".
    QTest::newRow("alignment kept, style and events dropped")
        << "<p align=RIGHT style=\"color:white\" onclick=x>a</p>"
        << "<qt><p align=\"right\">a</p></qt>";
    QTest::newRow("unknown alignment dropped") << "<div align=\"top\">a</div>"
                                               << "<qt><div>a</div></qt>";
    QTest::newRow("no attributes on inline elements") << "<span style=\"font-size:900px\">a</span>"
                                                      << "<qt><span>a</span></qt>";
    // The width of 100000 is brought down to 512, while the height of 20 is within the bound and
    // stays. The two sides are bounded separately, so the proportions may change.
    QTest::newRow("compiled-in image, sides bounded")
        << "<img src=\":/img/logo.png\" width=100000 height=\"20\" alt=x>"
        << "<qt><img src=\":/img/logo.png\" width=\"512\" height=\"20\"></qt>";
    QTest::newRow("qrc image") << "<img src='qrc:/img/logo.png'>"
                               << "<qt><img src=\"qrc:/img/logo.png\"></qt>";
    // The whole element goes, not just its src, and the text before it stays.
    QTest::newRow("image of a file dropped") << "a<img src=\"/dev/zero\" width=10>"
                                             << "<qt>a</qt>";
    QTest::newRow("image of a file URL dropped") << "a<img src=\"file:///tmp/x.png\">"
                                                 << "<qt>a</qt>";
    // The reference is resolved first and the text escaped afterwards, once: the ampersand must
    // not come out as a doubly escaped one.
    QTest::newRow("text escaped") << "<b>\"&amp;\"</b>"
                                  << "<qt><b>&quot;&amp;&quot;</b></qt>";
}

void TestBoundedRichText::attributes()
{
    QFETCH(QString, markup);
    QFETCH(QString, bounded);
    QCOMPARE(tokenprompt::boundedRichText(markup, HiddenControls::Keep), bounded);
}

void TestBoundedRichText::bounds()
{
    // Nesting: no deeper than the limit, whatever the elements; the text is all there.
    for (const QString element : {"div", "b", "ul", "blockquote"}) {
        // 40 levels have to be more than kNestingLimit, or the depth check below would pass
        // without any element being dropped.
        const QString markup =
            repeated("<" + element + ">", 40) + "deep" + repeated("</" + element + ">", 40);
        const QString bounded = tokenprompt::boundedRichText(markup, HiddenControls::Keep);
        QVERIFY2(nestingDepth(bounded) <= tokenprompt::kNestingLimit, qPrintable(bounded));
        // Trimmed, because line breaks that the blocks put around the word do not matter here.
        QCOMPARE(plainTextOf(bounded).trimmed(), QString("deep"));
    }
    // Elements: no more than the limit; the text of the dropped ones stays.
    const QString many = tokenprompt::boundedRichText(repeated("<b>x</b>", 1000), HiddenControls::Keep);
    // Exactly the limit is expected, not just at most that many, so elements are not dropped too
    // early either. The 1000 elements must outnumber kElementLimit for this to hold.
    QCOMPARE(many.count("<b>"), tokenprompt::kElementLimit);
    QCOMPARE(plainTextOf(many), repeated("x", 1000));
    // Length: cut with an ellipsis, and the open elements are closed.
    const QString longText = "<p><b>" + repeated("y", 3 * tokenprompt::kShownTextLimit);
    // The p and b elements are never closed in the input, so the end tags checked next can only
    // come from boundedRichText.
    const QString cut = tokenprompt::boundedRichText(longText, HiddenControls::Keep);
    // The ellipsis stands inside the innermost element, and the end tags follow from the inside
    // out.
    QVERIFY(cut.endsWith(QString::fromUtf8("…</b></p></qt>")));
    // The 1 is the ellipsis, which comes on top of the limit and is a single UTF-16 unit.
    QVERIFY(plainTextOf(cut).size() <= tokenprompt::kShownTextLimit + 1);
}

void TestBoundedRichText::stillReadAsRichText_data()
{
    QTest::addColumn<QString>("markup");
    QTest::newRow("first tag dropped") << "<table><tr><td>a &amp; b";
    QTest::newRow("text before a dropped tag") << "a &amp; <table>b";
    QTest::newRow("nothing left") << "<script>x</script>";
}

// A surface that detects rich text must not show the bounded markup as plain text.
void TestBoundedRichText::stillReadAsRichText()
{
    QFETCH(QString, markup);
    // Checks the row itself first: if Qt took the input for plain text, the next line would say
    // nothing about rich text staying rich.
    QVERIFY(Qt::mightBeRichText(markup));
    QVERIFY(Qt::mightBeRichText(tokenprompt::boundedShownText(markup, HiddenControls::Keep)));
}

void TestBoundedRichText::hiddenControls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    // The override makes what follows read backwards: 00.0001 would appear as 1000.00. The mark
    // takes its place and the digits keep their order.
    QTest::newRow("right-to-left override")
        << QString::fromUtf8("Amount:\u202E00.0001") << "Amount:[U+202E]00.0001";
    QTest::newRow("embeddings and pop")
        << QString::fromUtf8("\u202A1\u202B2\u202C\u202D3") << "[U+202A]1[U+202B]2[U+202C][U+202D]3";
    QTest::newRow("isolates") << QString::fromUtf8("\u20661\u20672\u2068\u2069")
                              << "[U+2066]1[U+2067]2[U+2068][U+2069]";
    QTest::newRow("directional marks")
        << QString::fromUtf8("100\u200F 200\u200E\u061C") << "100[U+200F] 200[U+200E][U+061C]";
    QTest::newRow("zero-width characters, word joiner, byte order mark, soft hyphen")
        << QString::fromUtf8("1\u200B0\u200C0\u200D0\u20600\uFEFF0\u00AD0")
        << "1[U+200B]0[U+200C]0[U+200D]0[U+2060]0[U+FEFF]0[U+00AD]0";
    QTest::newRow("invisible operators, variation selector, Hangul filler")
        << QString::fromUtf8("1\u20622\uFE0F\u3164") << "1[U+2062]2[U+FE0F][U+3164]";
    // This character takes two UTF-16 units but must give one mark with its full code point, not
    // one mark for each surrogate.
    QTest::newRow("tag character beyond the BMP") << QString::fromUtf8("9\U000E0041") << "9[U+E0041]";
    // The literals are split because a hex escape swallows every hex digit after it: \x01 directly
    // followed by b would be read as \x01b. The bytes c2 85 are U+0085 in UTF-8.
    QTest::newRow("control characters") << QString::fromUtf8("a\x01"
                                                             "b\x7f"
                                                             "c\xc2\x85")
                                        << "a[U+0001]b[U+007F]c[U+0085]";
    QTest::newRow("tab, line feed and CR stay") << "a\tb\nc\r"
                                                << "a\tb\nc\r";
    // Right-to-left letters and characters beyond the BMP are visible text, so they must not be
    // caught along with the controls.
    QTest::newRow("text of other scripts stays")
        << QString::fromUtf8("金额 مبلغ סכום 😀 é") << QString::fromUtf8("金额 مبلغ סכום 😀 é");
}

void TestBoundedRichText::hiddenControls()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    // Each text is plain, so the function that only marks controls and the one that also bounds
    // markup must agree on it.
    QCOMPARE(tokenprompt::withVisibleControls(text), shown);
    QCOMPARE(tokenprompt::boundedShownText(text, HiddenControls::Show), shown);
    QCOMPARE(tokenprompt::boundedShownText(text, HiddenControls::Keep), text);
    // In markup, also when written as a character reference.
    QString reference;
    // toUcs4() gives one number per character, also beyond the BMP. Going by QChar would write
    // references to lone surrogates, which name no character.
    for (const uint ucs : text.toUcs4())
        reference += QStringLiteral("&#x%1;").arg(ucs, 0, 16);
    // Both sides pass through the same HTML reader, so what it does to tabs and line feeds happens
    // to both and cancels out. The marks themselves are escaped only to be read back unchanged.
    QCOMPARE(plainTextOf(tokenprompt::boundedRichText("<p>" + reference, HiddenControls::Show)),
             plainTextOf("<p>" + shown.toHtmlEscaped()));
}

void TestBoundedRichText::elided_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("elided");

    const QString ellipsis = QString::fromUtf8("…");
    // A text of exactly the limit is not cut and gets no ellipsis.
    QTest::newRow("short") << "abc" << 3 << "abc";
    // The limit counts the text that is kept: 4 letters stay and the ellipsis makes it 5.
    QTest::newRow("ASCII") << "abcdef" << 4 << "abcd" + ellipsis;
    // The first emoji takes units 1 and 2, so a cut at 2 would split it. The cut moves back to 1
    // and only the a stays.
    QTest::newRow("surrogate pair across the limit")
        << QString::fromUtf8("a😀😀") << 2 << QString::fromUtf8("a") + ellipsis;
    QTest::newRow("surrogate pair up to the limit")
        << QString::fromUtf8("a😀😀") << 3 << QString::fromUtf8("a😀") + ellipsis;
    // Units 0 to 2 are x, e and the accent. A cut at 2 would leave an e without its accent, a
    // different letter, so it moves back to 1.
    QTest::newRow("combining accent stays with its letter")
        << QString::fromUtf8("xe\u0301e\u0301") << 2 << "x" + ellipsis;
    // The limit counts UTF-16 units, not the three bytes each of these characters takes in UTF-8.
    QTest::newRow("CJK") << QString::fromUtf8("金额一二三") << 2 << QString::fromUtf8("金额") + ellipsis;
}

void TestBoundedRichText::elided()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(QString, elided);
    QCOMPARE(tokenprompt::elidedText(text, limit), elided);
}

void TestBoundedRichText::surfacesShowNestedTablesAsText_data()
{
    QTest::addColumn<QString>("surface");
    // The row's name is also its value: the test picks the widget by how it starts and the way of
    // setting the text by how it ends.
    for (const char* surface : {"label", "text box", "text box append", "text browser append"})
        QTest::newRow(surface) << surface;
}

// Laid out at once: before, 25 nested tables kept a window from showing for minutes.
void TestBoundedRichText::surfacesShowNestedTablesAsText()
{
    QFETCH(QString, surface);
    const QString markup = nestedTables(25, "Press OK");
    if (surface == "label") {
        QLabel label;
        tokenprompt::setLabelText(&label, markup);
        QVERIFY(!label.text().contains("table"));
        // The size hint makes the label lay out its text, which is the step that deep tables slow
        // down.
        QVERIFY(label.sizeHint().isValid());
        return;
    }
    std::unique_ptr<QTextEdit> box(surface.startsWith("text browser") ? new QTextBrowser : new QTextEdit);
    // Comes before the text, so that no image is looked up while the box still uses its own way of
    // loading.
    tokenprompt::resolveOnlyCompiledIn(box.get());
    if (surface.endsWith("append"))
        tokenprompt::appendBoxText(box.get(), markup);
    else
        tokenprompt::setBoxText(box.get(), markup);
    // With a fixed width, asking for the document's size carries the layout through to the end
    // without a window being shown.
    box->document()->setTextWidth(300);
    QVERIFY(box->document()->documentLayout()->documentSize().height() > 0);
    QCOMPARE(framesBelowRoot(*box->document()), 0);
    QCOMPARE(box->toPlainText().trimmed(), QString("Press OK"));
}

void TestBoundedRichText::plainTextStaysPlain()
{
    // A label that shows rich text and then plain text shows the plain text as written.
    QLabel label;
    tokenprompt::setLabelText(&label, "<b>first</b>");
    // Uses the same label on purpose: nothing of the rich text before may decide how this one is
    // read.
    tokenprompt::setLabelText(&label, "a < b & c\nsecond line");
    QCOMPARE(label.text(), QString("a < b & c\nsecond line"));
    QTextEdit box;
    // Read as HTML, this would lose the tag, the entity and the indentation.
    tokenprompt::setBoxText(&box, "x &amp; <y>\n  indented");
    QCOMPARE(box.toPlainText(), QString("x &amp; <y>\n  indented"));
}

// A text that does not start with a tag is plain, whatever tags, entities and brackets follow: the box
// shows every character of it. Generated texts, seeded and bounded; a failure found here becomes a row
// of TestCountdown::promptShownReadably.
void TestBoundedRichText::plainTextInABoxKeepsEveryCharacter()
{
    // The pieces join by chance into tags, entities and comments, whole or broken: "<", "b" and
    // ">" make a tag, "&" and "lt;" a reference.
    const QStringList pieces = {"<",    ">",      "/",    "&",   ";",     "lt;",     "amp;", "#60;",
                                "li",   "b",      "p",    "img", "table", "qt",      "!--",  "--",
                                "!doc", " ",      "\n",   "\t",  "=",     "\"",      "'",    "Li Na",
                                "Pay",  "100.00", "金额", "ש",   "😀",     "e\u0301", "x"};
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(20261218);
    QTextEdit box;
    tokenprompt::resolveOnlyCompiledIn(&box);
    int checked = 0;
    for (int round = 0; round < 600; ++round) {
        QString text;
        // bounded(24) gives 0 to 23, so a text has 1 to 24 pieces and is not empty.
        const int count = 1 + random.bounded(24);
        for (int i = 0; i < count; ++i)
            text += pieces.at(random.bounded(pieces.size()));
        if (tokenprompt::startsWithMarkup(text))
            continue;
        // None of the pieces is a hidden control, so Show must leave the text as it is, just like
        // Keep.
        for (const HiddenControls controls : {HiddenControls::Keep, HiddenControls::Show}) {
            tokenprompt::setBoxText(&box, text, controls);
            QVERIFY2(box.toPlainText() == text,
                     qPrintable(QString("given %1, shown %2").arg(text, box.toPlainText())));
        }
        ++checked;
    }
    // Keeps the test from passing hollow: if startsWithMarkup said yes to nearly every text, the
    // loop would skip them all and compare nothing.
    QVERIFY(checked > 300);
}

// The texts of the catalogues that ship are plain: every surface shows them exactly as before.
void TestBoundedRichText::shippedCataloguesUnchanged()
{
    for (const char* name : {"vamlo_2052.lng", "vamlo_1033.lng"}) {
        QFile file(QStringLiteral(TP_SHIPPED_CATALOGUES "/") + name);
        QVERIFY2(file.open(QIODevice::ReadOnly), name);
        int texts = 0;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const auto equals = line.indexOf('=');
            // Skips blank lines, comments, section headings and lines without a key.
            if (line.isEmpty() || line.startsWith(';') || line.startsWith('[') || equals < 0)
                continue;
            // The text starts after the first '=', so any later one belongs to it. The catalogue
            // writes a line feed as a backslash and an n.
            const QString text = QString::fromUtf8(line.mid(equals + 1)).replace("\\n", "\n");
            QCOMPARE(tokenprompt::boundedShownText(text, HiddenControls::Keep), text);
            ++texts;
        }
        // A file that is empty or laid out in another way would give no texts to compare, and must
        // not pass for that.
        QVERIFY(texts > 40);
    }
}

// Makes the application object that the widgets in these tests need, then runs the slots. The moc
// file is included below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestBoundedRichText)
#include "test_boundedrichtext.moc"

// Every window of tokenprompt in its main states, and the check that its texts fit.
#include "windowset.h"

#include "multilang/wxmultilang.h"
#include "notice/mymessagebox.h"
#include "pin/pindialog.h"
#include "pin/verifypin.h"
#include "platform/paths.h"
#include "views/countdown.h"
#include "views/show_tavbui.h"
#include "views/waitui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTextEdit>
#include <QtMath>

#include <unistd.h>

namespace gallery {
namespace {

// Notice codes in the order of the notice table.
const unsigned kNoticeCodes[] = {2001, 2002, 2003, 2004, 2005, 2006, 2007, 2008, 2009,
                                 2010, 2011, 2012, 2013, 2015, 2016, 2017, 3000, 3001,
                                 4000, 4001, 5000, 6000, 6001, 7000, 8001, 8002};

// One row of PIN input, used for both the set and the change dialog. The name becomes the end of
// the scene names, so "weak" gives set-pin-weak and change-pin-weak.
struct PinState
{
    const char* name;
    const char* pin;       // typed into every PIN field; empty leaves them empty
    unsigned setNotice;    // the notice OK would bring up in the set dialog, 0 for none
    unsigned changeNotice; // the same in the change dialog
};

// One PIN per strength grade: one character class, two, and all four. A rising run is refused
// when set; when changing, the same PIN in all three fields is refused first as unchanged.
const PinState kPinStates[] = {
    {"empty", "", 0, 0},          {"weak", "qwerty", 0, 0},         {"medium", "qwerty42", 0, 0},
    {"strong", "Qwerty4!", 0, 0}, {"notice", "123456", 2003, 2006},
};

// Fills the fields that would show once the dialog is shown. isVisibleTo is used because isVisible
// is false for every child of a dialog that isn't on screen yet.
void typePin(QWidget* dialog, const char* pin)
{
    for (QLineEdit* field : dialog->findChildren<QLineEdit*>()) {
        if (field->isVisibleTo(dialog))
            field->setText(QString::fromLatin1(pin));
    }
}

// The mode is selected before typing, since typePin goes by the fields' visibility at that moment.
std::unique_ptr<QDialog> pinDialog(unsigned mode, const char* pin)
{
    auto dialog = std::make_unique<PinDialog>();
    dialog->tabFuncSelect(1, mode, 2052);
    typePin(dialog.get(), pin);
    return dialog;
}

std::unique_ptr<QDialog> verifyDialog(const char* pin)
{
    auto dialog = std::make_unique<VerifyPin>(1);
    typePin(dialog.get(), pin);
    return dialog;
}

std::unique_ptr<QDialog> noticeBox(unsigned code)
{
    auto box = std::make_unique<myMessageBox>();
    box->setWarnMode(code);
    return box;
}

// Showing alone only queues work; running the event loop once lets layout and pending events
// finish, so that sizes and grabbed pixels are final.
void settle(QWidget* window)
{
    window->show();
    QApplication::processEvents();
}

// A wrapping label may use as many lines as its height holds; any other one line per line break.
QString labelClipping(const QLabel* label)
{
    const QRect room = label->contentsRect();
    const QFontMetrics metrics(label->font());
    const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    // With wrapping, the text is broken at the room's width and grows downwards; without it, a
    // long line makes the rectangle wider than the room. An empty result means the text fits.
    const QRect needed = metrics.boundingRect(room, flags, label->text());
    if (needed.width() <= room.width() && needed.height() <= room.height())
        return QString();
    return QStringLiteral("needs %1x%2, has %3x%4")
        .arg(needed.width())
        .arg(needed.height())
        .arg(room.width())
        .arg(room.height());
}

// Compares the text with the whole button, asking for 4 pixels beyond the text's advance: a 60
// pixel text needs a button 64 wide.
QString buttonClipping(const QAbstractButton* button)
{
    const QFontMetrics metrics(button->font());
    // The glyphs' own height: a line's leading may overhang a low button without cutting a glyph.
    const QSize needed(metrics.horizontalAdvance(button->text()) + 4,
                       metrics.tightBoundingRect(button->text()).height());
    if (needed.width() <= button->width() && needed.height() <= button->height())
        return QString();
    return QStringLiteral("needs %1x%2, has %3x%4")
        .arg(needed.width())
        .arg(needed.height())
        .arg(button->width())
        .arg(button->height());
}

// A text box whose scroll bar is off in a direction must hold its document in that direction.
QString textEditClipping(const QTextEdit* box)
{
    // The viewport is what remains inside the frame and any visible scroll bars.
    const QSize room = box->viewport()->size();
    const QSizeF needed = box->document()->size();
    const bool wide =
        box->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && needed.width() > room.width();
    const bool tall =
        box->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && needed.height() > room.height();
    if (!wide && !tall)
        return QString();
    // Rounded up so the message shows the excess: 200.3 in a room of 200 reads as 201, not as 200.
    return QStringLiteral("needs %1x%2, has %3x%4")
        .arg(qCeil(needed.width()))
        .arg(qCeil(needed.height()))
        .arg(room.width())
        .arg(room.height());
}

// The three-argument arg replaces all markers in one pass, so a "%3" inside the widget's own text
// stays as it is.
QString describe(const QWidget* widget, const QString& text, const QString& problem)
{
    return QStringLiteral("%1 \"%2\": %3").arg(widget->objectName(), text, problem);
}

} // namespace

// Lists 42 scenes: 10 for setting and changing a PIN, 3 for verifying, 26 notices and 3 status
// views. Each holds a function that builds its window, not the window itself, so texts are fetched
// under the catalogue in force when build is called.
std::vector<Scene> scenes()
{
    std::vector<Scene> all;
    for (const PinState& state : kPinStates) {
        // The lambdas copy this pointer; it refers to a string literal, which outlives the
        // returned scenes.
        const char* pin = state.pin;
        all.push_back({QStringLiteral("set-pin-%1").arg(QLatin1String(state.name)),
                       [pin] { return pinDialog(PinDialog::kSetMode, pin); }, state.setNotice});
        all.push_back({QStringLiteral("change-pin-%1").arg(QLatin1String(state.name)),
                       [pin] { return pinDialog(PinDialog::kChangeMode, pin); }, state.changeNotice});
    }
    all.push_back({QStringLiteral("verify-pin-empty"), [] { return verifyDialog(""); }, 0});
    all.push_back({QStringLiteral("verify-pin-typed"), [] { return verifyDialog("qwerty42"); }, 0});
    all.push_back({QStringLiteral("verify-pin-notice"), [] { return verifyDialog("qwerty42"); }, 2017});
    // The code is captured by value because the lambda runs long after the loop variable is gone.
    for (unsigned code : kNoticeCodes)
        all.push_back({QStringLiteral("notice-%1").arg(code), [code] { return noticeBox(code); }, 0});
    all.push_back({QStringLiteral("transaction"), [] { return std::make_unique<show_TAVBUI>(); }, 0});
    all.push_back({QStringLiteral("press-ok"), [] { return std::make_unique<countdown>(); }, 0});
    all.push_back({QStringLiteral("key-generation"), [] { return std::make_unique<WaitUI>(); }, 0});
    return all;
}

// The path and prefix are set before the code page is chosen, and that last call alone decides the
// result.
bool useCatalogue(const QString& dir, unsigned long codePage)
{
    wx_ml_setPath(dir.toStdString());
    wx_ml_setPrefix("vamlo");
    return wx_ml_setCodePage(codePage);
}

// Writes "label:value" lines, in Chinese for 2052 and in English for any other code page. The
// "black" ending the amount line marks the row to emphasise and isn't part of the amount.
bool writeSampleTransaction(unsigned long codePage)
{
    const char* sample = codePage == 2052 ? "交易类型:转账汇款\n"
                                            "收款人:张伟\n"
                                            "收款账号:6222 0200 1234 5678 901\n"
                                            "收款银行:示例银行北京分行\n"
                                            "金额:12,800.00 元black\n"
                                            "大写金额:壹万贰仟捌佰元整\n"
                                            "附言:房租\n"
                                          : "Transaction:Transfer\n"
                                            "Payee:Zhang Wei\n"
                                            "Account:6222 0200 1234 5678 901\n"
                                            "Bank:Example Bank, Beijing branch\n"
                                            "Amount:CNY 12,800.00black\n"
                                            "In words:twelve thousand eight hundred\n"
                                            "Note:rent\n";
    ::unlink(tokenprompt::paths::kTransactionFile);
    QFile file(QString::fromLatin1(tokenprompt::paths::kTransactionFile));
    // qstrlen counts bytes, not characters, which matters for the Chinese text; a short write
    // counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(sample) == qint64(qstrlen(sample));
}

// The results of unlink are ignored, so a file that doesn't exist is no error.
void removeFixedFiles()
{
    ::unlink(tokenprompt::paths::kChannel);
    ::unlink(tokenprompt::paths::kTransactionFile);
    ::unlink(tokenprompt::paths::kPromptFile);
}

// Shows the window and returns its picture. A notice is built as a separate window and painted
// over that picture, so no modal dialog has to run. The caller's window stays shown.
QImage render(QDialog& window, unsigned noticeOnTop)
{
    settle(&window);
    QImage image = window.grab().toImage();
    if (noticeOnTop != 0) {
        const std::unique_ptr<QDialog> notice = noticeBox(noticeOnTop);
        settle(notice.get());
        const QImage top = notice->grab().toImage();
        // The painter ends with this block, before the image is returned.
        QPainter painter(&image);
        // Centres the notice: 200x100 on a 400x300 window lands at (100, 100). A larger notice
        // gets negative offsets and is cut at the image's edges.
        const QRect frame(QPoint((image.width() - top.width()) / 2, (image.height() - top.height()) / 2),
                          top.size());
        painter.drawImage(frame.topLeft(), top);
        // Offscreen windows have no frame; a line shows where the notice ends.
        painter.setPen(QColor(0x55, 0x55, 0x55));
        // A one pixel pen draws a rectangle one pixel wider and higher than its size. For the
        // notice above, covering x 100 to 299, the line runs at 99 and 300, just outside it on
        // every side.
        painter.drawRect(frame.adjusted(-1, -1, 0, 0));
    }
    return image;
}

// Returns one message per text that doesn't fit, so an empty list means none was found. Widget
// sizes are read as they are, so the window must have been laid out first.
QStringList clippedTexts(const QWidget* window)
{
    QStringList clipped;
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        // Rich text is left out because plain font metrics would measure its tags as text.
        // AutoText labels are sorted by the same test Qt applies.
        const bool richText = label->textFormat() == Qt::RichText ||
                              (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        if (!label->isVisibleTo(window) || label->text().isEmpty() || richText)
            continue;
        const QString problem = labelClipping(label);
        if (!problem.isEmpty())
            clipped << describe(label, label->text(), problem);
    }
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(window) || button->text().isEmpty())
            continue;
        const QString problem = buttonClipping(button);
        if (!problem.isEmpty())
            clipped << describe(button, button->text(), problem);
    }
    // Hidden boxes are skipped, since a page not on display may never have received its final
    // size.
    for (const QTextEdit* box : window->findChildren<QTextEdit*>()) {
        if (!box->isVisibleTo(window) || box->document()->isEmpty())
            continue;
        const QString problem = textEditClipping(box);
        if (!problem.isEmpty())
            clipped << describe(box, box->toPlainText(), problem);
    }
    return clipped;
}

} // namespace gallery

// What a screen reader announces in the PIN dialogs and their notice box: names and descriptions through
// QAccessible, the strength grade in words, and names that follow the catalogue.
#include "pin/pindialog.h"
#include "pin/verifypin.h"
#include "pintestsupport.h"

#include "accessibility/announcer.h"
#include "multilang/wxmultilang.h"

#include <QAccessible>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int kRequestId = 52023;

// A window as the launcher builds it: "set", "change", "verify" or "notice <code>".
std::unique_ptr<QDialog> makeWindow(const QString& kind)
{
    if (kind == "set" || kind == "change") {
        auto dialog = std::make_unique<PinDialog>();
        dialog->tabFuncSelect(kRequestId, kind == "set" ? PinDialog::kSetMode : PinDialog::kChangeMode, 2052);
        return dialog;
    }
    if (kind == "verify")
        return std::make_unique<VerifyPin>(kRequestId);
    auto box = std::make_unique<myMessageBox>();
    box->setWarnMode(kind.section(' ', 1).toUInt());
    return box;
}

// The window itself for an empty object name.
QWidget* widgetNamed(QWidget* window, const QString& objectName)
{
    return objectName.isEmpty() ? window : window->findChild<QWidget*>(objectName);
}

QString accessibleText(QWidget* widget, QAccessible::Text which)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(which) : QStringLiteral("<no accessible interface>");
}

} // namespace

class TestPinAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void announced_data();
    void announced();
    void strengthInWords_data();
    void strengthInWords();
    void strengthAnnouncedOncePerGrade();
    void labelsClaimTheirFields_data();
    void labelsClaimTheirFields();
    void titleIsTheHeading_data();
    void titleIsTheHeading();
    void tabOrder_data();
    void tabOrder();
    // Loads a catalogue into the process-wide catalogue: keep it last.
    void namesFollowTheCatalogue();

private:
    QTemporaryDir m_catalogueDir;
};

void TestPinAccessibility::announced_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("widget");
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("expected");

    const int name = QAccessible::Name;
    const int description = QAccessible::Description;
    // The heading names the dialog.
    QTest::newRow("set: dialog") << "set"
                                 << "" << name << "设置Vexkey密码";
    QTest::newRow("set: dialog description") << "set"
                                             << "" << description
                                             << "欢迎使用Vexkey！Vexkey密码将用于后续交易过程，请妥善保管！\n"
                                                "请设置Vexkey密码，密码为6-20位数字或字母";
    QTest::newRow("set: new PIN") << "set"
                                  << "lineEdit_newPin" << name << "请输入Vexkey新密码：";
    QTest::newRow("set: confirmation") << "set"
                                       << "lineEdit_confirmPin" << name << "请确认Vexkey新密码：";
    QTest::newRow("set: OK") << "set"
                             << "OKBtn" << name << "确定";
    QTest::newRow("set: cancel") << "set"
                                 << "CancelBtn" << name << "取消";
    QTest::newRow("change: dialog") << "change"
                                    << "" << name << "修改Vexkey密码";
    QTest::newRow("change: old PIN") << "change"
                                     << "lineEdit_oldPin" << name << "请输入Vexkey原密码：";
    QTest::newRow("change: new PIN") << "change"
                                     << "lineEdit_newPin" << name << "请输入Vexkey新密码：";
    QTest::newRow("verify: dialog") << "verify"
                                    << "" << name << "验证Vexkey密码";
    QTest::newRow("verify: PIN") << "verify"
                                 << "lineEdit_pin" << name << "请输入6 - 20位Vexkey密码";
    QTest::newRow("verify: OK") << "verify"
                                << "pushButton_ok" << name << "确定";
    QTest::newRow("verify: cancel") << "verify"
                                    << "pushButton_cancel" << name << "取消";
    // The box's buttons have empty texts of their own; their captions are labels laid over them.
    QTest::newRow("notice: dialog") << "notice 2013"
                                    << "" << name << "U Key";
    QTest::newRow("notice: message") << "notice 2013"
                                     << "" << description << "Failure in verifying Vexkey password 1";
    QTest::newRow("notice: OK") << "notice 2013"
                                << "btn_msg_ok" << name << "OK";
    QTest::newRow("notice 4001: cancel") << "notice 4001"
                                         << "btn_msg_cancel" << name << "cancel";
    QTest::newRow("notice 4001: continue") << "notice 4001"
                                           << "btn_msg_ok" << name << "continue";
}

void TestPinAccessibility::announced()
{
    QFETCH(QString, window);
    QFETCH(QString, widget);
    QFETCH(int, which);
    QFETCH(QString, expected);

    const std::unique_ptr<QDialog> shown = makeWindow(window);
    shown->show();
    QWidget* target = widgetNamed(shown.get(), widget);
    QVERIFY2(target, qPrintable(widget));
    QCOMPARE(accessibleText(target, static_cast<QAccessible::Text>(which)), expected);
}

void TestPinAccessibility::strengthInWords_data()
{
    QTest::addColumn<QString>("newText");
    QTest::addColumn<QString>("word");

    QTest::newRow("5 characters: ungraded") << "Qw3r!"
                                            << "";
    QTest::newRow("digits: weak") << "139475"
                                  << "弱";
    QTest::newRow("letters: medium") << "qwerty"
                                     << "中";
    QTest::newRow("three classes: strong") << "Qw3rt9"
                                           << "强";
}

// One strength element in the PIN area, named by the grade's word, which the new-PIN field's
// description repeats; the second and third buttons are not in the accessible tree.
void TestPinAccessibility::strengthInWords()
{
    QFETCH(QString, newText);
    QFETCH(QString, word);

    PinDialog dialog;
    dialog.tabFuncSelect(kRequestId, PinDialog::kSetMode, 2052);
    dialog.show();
    auto* newPin = dialog.findChild<QLineEdit*>("lineEdit_newPin");
    // Strong first, so that a lower grade must also take back what the higher one announced.
    newPin->setText("Qw3r!9abc");
    newPin->setText(newText);

    QAccessibleInterface* area = QAccessible::queryAccessibleInterface(dialog.findChild<QWidget*>("widget"));
    QVERIFY(area);
    QStringList strengthElements;
    for (int i = 0; i < area->childCount(); ++i) {
        QAccessibleInterface* child = area->child(i);
        QVERIFY(child);
        QVERIFY2(child->role() != QAccessible::Button, qPrintable(child->text(QAccessible::Name)));
        if (child->role() == QAccessible::StaticText && qobject_cast<QPushButton*>(child->object()))
            strengthElements << child->text(QAccessible::Name);
    }
    QCOMPARE(strengthElements, QStringList{word});
    QCOMPARE(accessibleText(dialog.findChild<QWidget*>("lineEdit_newPin"), QAccessible::Description), word);
}

// Screen readers speak a notification that appears, not a changed name: each new grade appears once, in
// words, and typing that keeps the grade, or leaves the PIN ungraded, says nothing.
void TestPinAccessibility::strengthAnnouncedOncePerGrade()
{
    PinDialog dialog;
    dialog.tabFuncSelect(kRequestId, PinDialog::kSetMode, 2052);
    dialog.show();
    auto* newPin = dialog.findChild<QLineEdit*>("lineEdit_newPin");
    auto* confirm = dialog.findChild<QLineEdit*>("lineEdit_confirmPin");
    QStringList announced;
    for (auto* announcer : dialog.findChildren<tokenprompt::Announcer*>())
        connect(announcer, &tokenprompt::Announcer::announced,
                [&announced](const QString& text) { announced << text; });

    // Grades as typed: none up to five characters, strong from the sixth on, none again at five.
    for (const char* text : {"Q", "Qw", "Qw3", "Qw3r", "Qw3rt", "Qw3rt9", "Qw3rt9x", "Qw3rt9", "Qw3rt"})
        newPin->setText(text);
    confirm->setText("139475");
    newPin->setText("qwerty");
    newPin->setText("qwertyu");
    QCOMPARE(announced, QStringList({"强", "中"}));
}

void TestPinAccessibility::labelsClaimTheirFields_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("field");

    QTest::newRow("verify") << "verify"
                            << "label"
                            << "lineEdit_pin";
    QTest::newRow("set: new PIN") << "set"
                                  << "label_NewPin"
                                  << "lineEdit_newPin";
    QTest::newRow("set: confirmation") << "set"
                                       << "label_confirmPin"
                                       << "lineEdit_confirmPin";
    QTest::newRow("change: old PIN") << "change"
                                     << "label_oldPin"
                                     << "lineEdit_oldPin";
    QTest::newRow("change: new PIN") << "change"
                                     << "label_NewPin"
                                     << "lineEdit_newPin";
    QTest::newRow("change: confirmation") << "change"
                                          << "label_confirmPin"
                                          << "lineEdit_confirmPin";
}

// Each field is labelled by its label, so that screen readers read the label with the field, once, and
// not again as loose text of the dialog.
void TestPinAccessibility::labelsClaimTheirFields()
{
    QFETCH(QString, window);
    QFETCH(QString, label);
    QFETCH(QString, field);

    const std::unique_ptr<QDialog> shown = makeWindow(window);
    shown->show();
    QWidget* labelWidget = shown->findChild<QWidget*>(label);
    QWidget* fieldWidget = shown->findChild<QWidget*>(field);
    QVERIFY(labelWidget && fieldWidget);
    QAccessibleInterface* fieldAccessible = QAccessible::queryAccessibleInterface(fieldWidget);
    QVERIFY(fieldAccessible);
    QList<QAccessibleInterface*> labels;
    for (const auto& relation : fieldAccessible->relations(QAccessible::Label))
        labels << relation.first;
    QCOMPARE(labels, QList<QAccessibleInterface*>{QAccessible::queryAccessibleInterface(labelWidget)});
    QCOMPARE(accessibleText(fieldWidget, QAccessible::Name), accessibleText(labelWidget, QAccessible::Name));
}

void TestPinAccessibility::titleIsTheHeading_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("title");

    QTest::newRow("set") << "set"
                         << "设置Vexkey密码";
    QTest::newRow("change") << "change"
                            << "修改Vexkey密码";
    QTest::newRow("verify") << "verify"
                            << "验证Vexkey密码";
    QTest::newRow("notice") << "notice 2013"
                            << "U Key";
}

// What task bars and window switchers show: the dialog's heading, never the form's class name.
void TestPinAccessibility::titleIsTheHeading()
{
    QFETCH(QString, window);
    QFETCH(QString, title);

    const std::unique_ptr<QDialog> shown = makeWindow(window);
    QCOMPARE(shown->windowTitle(), title);
    QCOMPARE(accessibleText(shown.get(), QAccessible::Name), title);
}

void TestPinAccessibility::tabOrder_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("order");

    // From the first PIN field round to it again, with every field filled so that OK takes part.
    QTest::newRow("set") << "set"
                         << QStringList({"lineEdit_newPin", "lineEdit_confirmPin", "OKBtn", "CancelBtn"});
    QTest::newRow("change") << "change"
                            << QStringList({"lineEdit_oldPin", "lineEdit_newPin", "lineEdit_confirmPin",
                                            "OKBtn", "CancelBtn"});
    QTest::newRow("verify") << "verify"
                            << QStringList({"lineEdit_pin", "pushButton_ok", "pushButton_cancel"});
    QTest::newRow("notice 4001") << "notice 4001" << QStringList({"btn_msg_cancel", "btn_msg_ok"});
}

// Tab visits every PIN field, then the buttons, and nothing else (no display-only widget, no warning).
void TestPinAccessibility::tabOrder()
{
    QFETCH(QString, window);
    QFETCH(QStringList, order);

    const std::unique_ptr<QDialog> shown = makeWindow(window);
    shown->show();
    QApplication::setActiveWindow(shown.get());
    QVERIFY(QTest::qWaitForWindowActive(shown.get()));
    for (QLineEdit* field : shown->findChildren<QLineEdit*>())
        field->setText("Qw3rt9");
    QWidget* first = shown->findChild<QWidget*>(order.first());
    first->setFocus();

    QStringList visited{first->objectName()};
    while (visited.size() <= order.size()) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == first)
            break;
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, order);
}

void TestPinAccessibility::namesFollowTheCatalogue()
{
    QVERIFY(m_catalogueDir.isValid());
    QFile file(m_catalogueDir.filePath("vamlo_2052.lng"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[settings]\nCodePage=2052\nLanguage=English\n[strings]\n"
               "30009=New PIN:\n30090=weak\n30092=strong\n20002=Type %d to %d characters\n");
    file.close();
    wx_ml_setPath(m_catalogueDir.path().toStdString());
    wx_ml_setPrefix("vamlo");
    QVERIFY(wx_ml_setCodePage(2052));

    PinDialog pinDialog;
    pinDialog.tabFuncSelect(kRequestId, PinDialog::kSetMode, 2052);
    pinDialog.findChild<QLineEdit*>("lineEdit_newPin")->setText("Qw3rt9");
    QCOMPARE(accessibleText(pinDialog.findChild<QWidget*>("lineEdit_newPin"), QAccessible::Name),
             QString("New PIN:"));
    QCOMPARE(accessibleText(pinDialog.findChild<QWidget*>("lineEdit_newPin"), QAccessible::Description),
             QString("strong"));
    // The caption and the strength element's name are texts of the same catalogue.
    auto* weak = pinDialog.findChild<QPushButton*>("pushButton_weak");
    QCOMPARE(weak->text(), QString("weak"));
    QCOMPARE(accessibleText(weak, QAccessible::Name), QString("strong"));

    VerifyPin verify(kRequestId);
    QCOMPARE(accessibleText(verify.findChild<QWidget*>("lineEdit_pin"), QAccessible::Name),
             QString("Type 6 to 20 characters"));
}

int main(int argc, char** argv)
{
    return pintest::runGuarded<TestPinAccessibility>(argc, argv);
}

#include "test_pinaccessibility.moc"

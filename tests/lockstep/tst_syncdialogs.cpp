/*
 * Qt Test cases for the prepare-operation, step-action and add-motor dialogs, driven through their
 * child widgets found by object name. Each data-driven case pairs a `_data` function that lists
 * rows with a body that loads a JSON cell through the dialog's setter and checks what the widgets
 * show. The body may then replay a scripted user edit and press OK or Cancel, and finally compares
 * the object the dialog stored with the expected one. Shared helpers look up children, click
 * standard buttons, report which groups and notice labels are visible, and perform edits as
 * keystrokes, direct value sets or popup clicks. A recurring rule under test: a value a widget
 * cannot show is held and written back unchanged unless the user edits that very field.
 */
#include "addsyncmotordlg.h"
#include "syncactiondialog.h"
#include "syncpreparedialog.h"

#include "lockstepcells.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

// QtTest runs every private slot in turn; for a slot named X with a matching X_data slot, the data
// slot runs first and each row it adds runs X once, read through QFETCH.
class tst_SyncDialogs : public QObject
{
    Q_OBJECT
private slots:
    // The prepare* slots exercise SyncPrepareDialog, the step* slots SyncActionDialog and the
    // addMotor* slots AddSyncMotorDlg.
    void prepareBuild_data();
    void prepareBuild();
    void prepareLoad_data();
    void prepareLoad();
    void prepareCancelKeepsCell();
    void prepareKeepsWhatItCannotShow_data();
    void prepareKeepsWhatItCannotShow();
    void prepareKeptValueMustFitWidth_data();
    void prepareKeptValueMustFitWidth();
    void stepBuild_data();
    void stepBuild();
    void stepLoad_data();
    void stepLoad();
    void stepKeepsWhatItCannotShow_data();
    void stepKeepsWhatItCannotShow();
    void addMotorAddress_data();
    void addMotorAddress();
    void addMotorTypedOutOfRange_data();
    void addMotorTypedOutOfRange();
    void addMotorCancel();
};

namespace {

// Finds a descendant by object name and exact type; findChild searches recursively by default.
// qFatal aborts the whole test run rather than failing one row, so renaming a widget in a form
// stops every case.
template<class T> T *child(QWidget *dialog, const char *name)
{
    // A name that matches a widget of a different type also yields null here, because findChild
    // filters by T.
    T *widget = dialog->findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no child %s", name);
    return widget;
}

// Clicking the button emits the same signals as a user click, so the dialog's accept/reject
// handlers run even though the dialog is never exec'd; result() then reports what those handlers
// chose.
void press(QWidget *dialog, const char *buttonBox, QDialogButtonBox::StandardButton button)
{
    child<QDialogButtonBox>(dialog, buttonBox)->button(button)->click();
}

// Which of the prepare dialog's groups are shown, as "setparame,contralword,step" flags.
QString shownPrepareGroups(QWidget *dialog)
{
    // isHidden reads each group's own hidden flag, so this works on a dialog that was never shown.
    // Example: with only the control-word group visible the result is "-+-".
    QStringList shown;
    for (const char *name : {"groupBox_setparame", "groupBox_contralword", "groupBox_step"})
        shown << (child<QGroupBox>(dialog, name)->isHidden() ? "-" : "+");
    return shown.join(QString());
}

// The notices beside the fields that cannot show their value, as
// "field: text", in form order.
QStringList shownNotices(QWidget *dialog)
{
    // Collects notice labels named like "label_ValHeld"; mid(6) strips "label_" and chopped(4)
    // strips "Held", so that label reports as "Val: <text>".
    QStringList shown;
    const QList<QLabel *> labels =
            dialog->findChildren<QLabel *>(QRegularExpression(QStringLiteral("^label_(.*)Held$")));
    for (QLabel *label : labels) {
        // isVisibleTo(dialog) judges visibility relative to the dialog, so a notice counts as
        // shown even when the dialog itself never appeared on screen, while one inside a hidden
        // group does not.
        if (label->isVisibleTo(dialog))
            shown << label->objectName().mid(6).chopped(4) + QStringLiteral(": ") + label->text();
    }
    return shown;
}

// Edits one field of the dialog, shown, as a user would: "spinBox_x=5" sets
// a value, "spinBox_x:5" types it over the selected text, "comboBox_x+down"
// steps to the next item, "comboBox_x!0" picks item 0 in the popup list. An
// empty action edits nothing.
void editField(QWidget *dialog, const QString &action)
{
    // Rows with no edit leave the dialog unshown; the helpers above do not need it on screen.
    if (action.isEmpty())
        return;
    // Key clicks and popup clicks need a real, exposed window; a QVERIFY failure here returns only
    // from this helper, so the caller keeps running although the row has already failed.
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // Splits at the first of "=:+!". Example: "spinBox_Val:255" gives name "spinBox_Val", how ':'
    // and what "255"; "comboBox_controlword+down" gives how '+' and ignores "down".
    const int at = action.indexOf(QRegularExpression(QStringLiteral("[=:+!]")));
    const QString name = action.left(at);
    const QChar how = action.at(at);
    const QString what = action.mid(at + 1);
    QWidget *field = child<QWidget>(dialog, qPrintable(name));
    // '=' on a spin box sets the value directly, emitting valueChanged without any typing.
    if (auto *spinBox = qobject_cast<QSpinBox *>(field); spinBox && how == QLatin1Char('=')) {
        spinBox->setValue(what.toInt());
    } else if (auto *comboBox = qobject_cast<QComboBox *>(field);
               comboBox && how == QLatin1Char('=')) {
        // '=' on a combo box sets the index directly, as the step tests do with
        // "comboBox_selectmodel=1".
        comboBox->setCurrentIndex(what.toInt());
    } else if (how == QLatin1Char(':')) {
        // Typing path: focus first so key events reach the widget, then select all so the typed
        // text replaces what is shown instead of appending to it.
        field->setFocus();
        if (auto *spinBox = qobject_cast<QSpinBox *>(field))
            spinBox->selectAll();
        else
            qobject_cast<QLineEdit *>(field)->selectAll();
        // Each character goes through the widget's own input handling, so a spin box's validator
        // can refuse keystrokes it cannot accept.
        QTest::keyClicks(field, what);
    } else if (how == QLatin1Char('+')) {
        // Key_Down on a focused combo box moves to the next item as a user's arrow key would.
        QTest::keyClick(field, Qt::Key_Down);
    } else {
        // The '!' form: picks an item with the mouse from the opened popup list.
        auto *comboBox = qobject_cast<QComboBox *>(field);
        comboBox->showPopup();
        QAbstractItemView *view = comboBox->view();
        // The popup opens asynchronously, so QTRY_VERIFY polls until the view is visible.
        QTRY_VERIFY(view->isVisible());
        // Clicks the centre of row `what` in the popup's viewport, which selects that item and
        // closes the popup as a user's click does.
        const QRect item = view->visualRect(view->model()->index(what.toInt(), 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
    }
}

// Expected notice text for a held value that lies outside what its field can display; the value is
// inserted as written, e.g. "1000" or "-70000".
QString outOfRange(const char *value)
{
    return QStringLiteral("当前值%1超出可显示范围，未修改时保持原值").arg(QLatin1String(value));
}

// Expected notice text for a held value that is not an integer; rows pass the JSON form, so a
// string shows with its quotes ("\"100\"") and booleans or null as "true" or "null".
QString notWhole(const char *value)
{
    return QStringLiteral("当前值%1不是整数，无法显示，未修改时保持原值")
            .arg(QString::fromUtf8(value));
}

} // namespace

// operation is the index in comboBox_selectoperation; the rows use 0 none, 2 control word, 3
// microstep, 4 position mode, 5 save as home and 6 save as zero, while index 1 is the free
// parameter form used by the load tests.
void tst_SyncDialogs::prepareBuild_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("controlWord"); // -1: the dialog's initial choice
    QTest::addColumn<int>("microstep"); // -1: the dialog's initial choice
    QTest::addColumn<QJsonObject>("built");

    // A fresh "none" cell carries only its type and generated name.
    QTest::newRow("none") << 0 << -1 << -1
                          << jsonObject(R"({"OperationType": "None", "Name": "无操作"})");
    // Control-word index 1 builds word 6; the stored name is regenerated from the word.
    QTest::newRow("control word 0x06")
            << 2 << 1 << -1
            << jsonObject(R"({"OperationType": "WriteControlWord", "Name": "发送0x06控制字",
                              "ControlWord": 6})");
    // Leaving the control-word combo untouched builds word 2, the dialog's initial choice.
    QTest::newRow("control word 0x02 initial")
            << 2 << -1 << -1
            << jsonObject(R"({"OperationType": "WriteControlWord", "Name": "发送0x02控制字",
                              "ControlWord": 2})");
    QTest::newRow("control word 0x07")
            << 2 << 2 << -1
            << jsonObject(R"({"OperationType": "WriteControlWord", "Name": "发送0x07控制字",
                              "ControlWord": 7})");
    // Untouched microstep builds ParamVal 3; in these rows ParamVal equals the microstep combo
    // index (0 full, 3 for 8, 4 for 16) and always goes to ParamId 26 with 2 bytes.
    QTest::newRow("microstep 8 initial")
            << 3 << -1 << -1
            << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "设置为8细分",
                              "ParamId": 26, "ParamBytes": 2, "ParamVal": 3})");
    QTest::newRow("microstep full")
            << 3 << -1 << 0
            << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "设置为full细分",
                              "ParamId": 26, "ParamBytes": 2, "ParamVal": 0})");
    QTest::newRow("microstep 16")
            << 3 << -1 << 4
            << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "设置为16细分",
                              "ParamId": 26, "ParamBytes": 2, "ParamVal": 4})");
    // Position mode writes value 1 to ParamId 57 in 2 bytes and shows no group of its own.
    QTest::newRow("position mode")
            << 4 << -1 << -1
            << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "设置为位置模式",
                              "ParamId": 57, "ParamBytes": 2, "ParamVal": 1})");
    QTest::newRow("save as home")
            << 5 << -1 << -1
            << jsonObject(R"({"OperationType": "SaveAsHome", "Name": "设置当前位置为原点"})");
    QTest::newRow("save as zero")
            << 6 << -1 << -1
            << jsonObject(R"({"OperationType": "SaveAsZero", "Name": "设置当前位置为零点"})");
}

// Selections are made programmatically; setCurrentIndex emits currentIndexChanged, so the dialog's
// group switching runs without the dialog being shown.
void tst_SyncDialogs::prepareBuild()
{
    QFETCH(int, operation);
    QFETCH(int, controlWord);
    QFETCH(int, microstep);
    QFETCH(QJsonObject, built);

    SyncPrepareDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("设置准备动作"));
    // A fresh dialog shows none of the three groups before any selection.
    QCOMPARE(shownPrepareGroups(&dialog), QStringLiteral("---"));
    child<QComboBox>(&dialog, "comboBox_selectoperation")->setCurrentIndex(operation);
    if (controlWord >= 0)
        child<QComboBox>(&dialog, "comboBox_controlword")->setCurrentIndex(controlWord);
    if (microstep >= 0)
        child<QComboBox>(&dialog, "comboBox_step")->setCurrentIndex(microstep);
    press(&dialog, "buttonBox", QDialogButtonBox::Ok);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The built object carries exactly the keys listed in the row, so nothing beyond them may be
    // written.
    QCOMPARE(dialog.prepareOperation, built);
}

// Each row loads a stored cell, then checks the chosen operation index, the visible groups as
// "setparame/contralword/step" flags, the absence of notices, and the object OK writes.
void tst_SyncDialogs::prepareLoad_data()
{
    QTest::addColumn<QJsonObject>("cell");
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("groups"); // setparame, contralword, step shown
    QTest::addColumn<QJsonObject>("afterOk");

    const QJsonObject positionMode = jsonObject(
            R"({"OperationType": "WriteMotorParam", "Name": "设置为位置模式",
                "ParamId": 57, "ParamBytes": 2, "ParamVal": 1})");
    const QJsonObject none = jsonObject(R"({"OperationType": "None", "Name": "无操作"})");

    // The cell's own Name "x" and its MotorAddrs are not carried into the object OK writes; the
    // name is rebuilt from the word.
    QTest::newRow("control word 7")
            << jsonObject(R"({"OperationType": "WriteControlWord", "ControlWord": 7,
                              "Name": "x", "MotorAddrs": "3"})")
            << 2 << "-+-"
            << jsonObject(R"({"OperationType": "WriteControlWord", "Name": "发送0x07控制字",
                              "ControlWord": 7})");
    // A missing ControlWord loads as the initial word 2, with no notice, and OK writes it out.
    QTest::newRow("control word missing")
            << jsonObject(R"({"OperationType": "WriteControlWord"})") << 2 << "-+-"
            << jsonObject(R"({"OperationType": "WriteControlWord", "Name": "发送0x02控制字",
                              "ControlWord": 2})");
    // Recognition goes by id 57, value 1 and 2 bytes; the stored name plays no part and OK
    // replaces it.
    QTest::newRow("id 57 value 1 whatever its name")
            << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "模式",
                              "ParamId": 57, "ParamBytes": 2, "ParamVal": 1})")
            << 4 << "---" << positionMode;
    // The position-mode and microstep forms write 2 bytes to their register:
    // a cell that writes anything else keeps it, its name notwithstanding.
    // 4 bytes of 1 at register 57 set 57 to 0 and 58 to 1 on the drive.
    const QJsonObject wideMode = jsonObject(R"({"OperationType": "WriteMotorParam",
        "Name": "模式", "ParamId": 57, "ParamBytes": 4, "ParamVal": 1})");
    QTest::newRow("id 57 value 1 in 4 bytes is a parameter") << wideMode << 1 << "+--" << wideMode;
    // Without a width the run writes 4 bytes; OK writes that width.
    QTest::newRow("position-mode name, value 0 and no width is a parameter")
            << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "设置为位置模式",
                              "ParamId": 57, "ParamVal": 0})")
            << 1 << "+--"
            << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "设置为位置模式",
                              "ParamId": 57, "ParamBytes": 4, "ParamVal": 0})");
    // Without an explicit ParamBytes even value 1 at id 57 stays a plain parameter, and OK writes
    // the width of 4 the run would use.
    QTest::newRow("position-mode name, id 57 value 1 without a width is a parameter")
            << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "设置为位置模式",
                              "ParamId": 57, "ParamVal": 1})")
            << 1 << "+--"
            << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "设置为位置模式",
                              "ParamId": 57, "ParamBytes": 4, "ParamVal": 1})");
    // Any other value at id 57 is a plain parameter that keeps its name and fields.
    QTest::newRow("id 57 other value is a parameter")
            << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "速度模式",
                              "ParamId": 57, "ParamBytes": 2, "ParamVal": 2})")
            << 1 << "+--" << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "速度模式",
                              "ParamId": 57, "ParamBytes": 2, "ParamVal": 2})");
    // Id 26 in 2 bytes with value 1 loads as microstep index 1, and OK replaces the name with the
    // one built for that item.
    QTest::newRow("id 26 is a microstep")
            << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "x",
                              "ParamId": 26, "ParamBytes": 2, "ParamVal": 1})")
            << 3 << "--+"
            << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "设置为half细分",
                              "ParamId": 26, "ParamBytes": 2, "ParamVal": 1})");
    const QJsonObject wideMicrostep = jsonObject(R"({"OperationType": "WriteMotorParam",
        "Name": "设置为8细分", "ParamId": 26, "ParamBytes": 4, "ParamVal": 3})");
    // A 4-byte write to id 26 is not a microstep and is kept as written, name included.
    QTest::newRow("id 26 in 4 bytes is a parameter")
            << wideMicrostep << 1 << "+--" << wideMicrostep;
    // Value 7 is past the last microstep item, so the cell falls back to the parameter form
    // unchanged.
    QTest::newRow("id 26 beyond the list stays as written")
            << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "细分",
                              "ParamId": 26, "ParamBytes": 2, "ParamVal": 7})")
            << 1 << "+--" << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "细分",
                              "ParamId": 26, "ParamBytes": 2, "ParamVal": 7})");
    // 255 is the largest value the ID and value spin boxes show, and width 1 is allowed, so no
    // notice appears.
    QTest::newRow("parameter at the limits of its fields")
            << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "p",
                              "ParamId": 255, "ParamBytes": 1, "ParamVal": 255})")
            << 1 << "+--" << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "p",
                              "ParamId": 255, "ParamBytes": 1, "ParamVal": 255})");
    QTest::newRow("save as home")
            << jsonObject(R"({"OperationType": "SaveAsHome"})") << 5 << "---"
            << jsonObject(R"({"OperationType": "SaveAsHome", "Name": "设置当前位置为原点"})");
    QTest::newRow("save as zero")
            << jsonObject(R"({"OperationType": "SaveAsZero"})") << 6 << "---"
            << jsonObject(R"({"OperationType": "SaveAsZero", "Name": "设置当前位置为零点"})");
    // An operation type the dialog cannot build loads as index 0, and OK replaces the cell with a
    // plain "none" object.
    QTest::newRow("type the dialog cannot build")
            << jsonObject(R"({"OperationType": "MotorMove", "Steps": 100, "Name": "走"})") << 0
            << "---" << none;
    // An empty cell behaves like an unknown type.
    QTest::newRow("no type") << QJsonObject() << 0 << "---" << none;
}

// setPrepareOperation stores the cell as given; the rebuilt object only appears once OK is
// pressed.
void tst_SyncDialogs::prepareLoad()
{
    QFETCH(QJsonObject, cell);
    QFETCH(int, operation);
    QFETCH(QString, groups);
    QFETCH(QJsonObject, afterOk);

    SyncPrepareDialog dialog;
    dialog.setPrepareOperation(cell);
    // The stored object still equals the loaded cell before OK, including keys such as MotorAddrs
    // that OK later drops.
    QCOMPARE(dialog.prepareOperation, cell);
    QCOMPARE(child<QComboBox>(&dialog, "comboBox_selectoperation")->currentIndex(), operation);
    QCOMPARE(shownPrepareGroups(&dialog), groups);
    QCOMPARE(shownNotices(&dialog), QStringList());
    press(&dialog, "buttonBox", QDialogButtonBox::Ok);
    QCOMPARE(dialog.prepareOperation, afterOk);
}

// Cancel must leave the loaded cell untouched even after the operation combo was changed away from
// it.
void tst_SyncDialogs::prepareCancelKeepsCell()
{
    const QJsonObject cell = jsonObject(R"({"OperationType": "SaveAsHome", "MotorAddrs": "4"})");
    SyncPrepareDialog dialog;
    dialog.setPrepareOperation(cell);
    child<QComboBox>(&dialog, "comboBox_selectoperation")->setCurrentIndex(1);
    press(&dialog, "buttonBox", QDialogButtonBox::Cancel);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.prepareOperation, cell);
}

// shown is "id/bytes/value" from the three parameter spin boxes, or the control-word combo's text
// for a control-word cell.
void tst_SyncDialogs::prepareKeepsWhatItCannotShow_data()
{
    QTest::addColumn<QJsonObject>("cell");
    QTest::addColumn<QString>("shown"); // "id/bytes/value", or the control word shown
    QTest::addColumn<QString>("edit"); // empty: OK untouched; else as editField()
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<QJsonObject>("afterOk");

    const QJsonObject speed = jsonObject(R"({"OperationType": "WriteMotorParam",
        "Name": "最大速度1000", "ParamId": 16, "ParamBytes": 2, "ParamVal": 1000})");
    // 1000 is above the value field's largest shown value of 255, so the field shows 255 while OK
    // writes 1000 back.
    QTest::newRow("value beyond 255") << speed << "16/2/255" << QString()
                                      << QStringList{"Val: " + outOfRange("1000")} << speed;
    const QJsonObject wide = jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "p",
        "ParamId": 300, "ParamBytes": 4, "ParamVal": -70000})");
    // Id 300 shows as 255 and -70000 as 0, each with its own notice; width 4 is displayable, so it
    // has none.
    QTest::newRow("id beyond 255, negative value")
            << wide << "255/4/0" << QString()
            << QStringList{"ID: " + outOfRange("300"), "Val: " + outOfRange("-70000")} << wide;
    const QJsonObject zeros = jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "z",
        "ParamId": 0, "ParamBytes": 0, "ParamVal": 5})");
    // Id 0 and width 0 are below the fields' minimum of 1; both show 1 with notices, while value 5
    // fits.
    QTest::newRow("id and width 0")
            << zeros << "1/1/5" << QString()
            << QStringList{"ID: " + outOfRange("0"), "bytes: " + outOfRange("0")} << zeros;
    const QJsonObject noWidth = jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "w",
        "ParamId": 16, "ParamVal": 100})");
    // The run writes a parameter without a width with 4 bytes.
    QTest::newRow("width missing: the operation's own 4")
            << noWidth << "16/4/100" << QString() << QStringList()
            << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "w",
                              "ParamId": 16, "ParamBytes": 4, "ParamVal": 100})");
    // A string value shows as 0 and is kept as the string on OK.
    const QJsonObject text = jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "s",
        "ParamId": 16, "ParamBytes": 2, "ParamVal": "100"})");
    QTest::newRow("value a string")
            << text << "16/2/0" << QString() << QStringList{"Val: " + notWhole("\"100\"")} << text;
    // Read loosely the fraction would be microstep 0 ("full").
    const QJsonObject fraction = jsonObject(R"({"OperationType": "WriteMotorParam",
        "Name": "细分", "ParamId": 26, "ParamBytes": 2, "ParamVal": 2.5})");
    // The parameter form holds the fraction and shows 2; the row expects index 1, not the
    // microstep form.
    QTest::newRow("microstep a fraction") << fraction << "26/2/2" << QString()
                                          << QStringList{"Val: " + notWhole("2.5")} << fraction;
    // Word 10 is not an item of the combo, which shows its first item; OK keeps 10 and builds the
    // name with the word as two-digit uppercase hex, so 10 gives 0x0A.
    const QJsonObject word10 =
            jsonObject(R"({"OperationType": "WriteControlWord", "ControlWord": 10})");
    QTest::newRow("control word not in the list")
            << word10 << "0x02" << QString() << QStringList{"controlword: " + outOfRange("10")}
            << jsonObject(R"({"OperationType": "WriteControlWord", "Name": "发送0x0A控制字",
                              "ControlWord": 10})");
    // A string control word is kept as it is, and so is the cell's own name, unlike the
    // whole-number case above where the name is rebuilt.
    const QJsonObject wordText = jsonObject(R"({"OperationType": "WriteControlWord",
        "Name": "cw", "ControlWord": "7"})");
    QTest::newRow("control word a string")
            << wordText << "0x02" << QString() << QStringList{"controlword: " + notWhole("\"7\"")}
            << wordText;

    // Once the user edits a field that held a value, the field's value is
    // stored and its notice goes; every other field keeps what it had.
    const QJsonObject param = jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "p",
        "ParamId": 300, "ParamBytes": 2, "ParamVal": 1000})");
    const QString idNotice = "ID: " + outOfRange("300");
    const QString valNotice = "Val: " + outOfRange("1000");
    // Setting the value clears only the value's notice; the held id 300 is still written.
    QTest::newRow("value set") << param << "255/2/255"
                               << "spinBox_Val=100" << QStringList{idNotice}
                               << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "p",
                                      "ParamId": 300, "ParamBytes": 2, "ParamVal": 100})");
    // The limit shown is what the user means when typing it.
    QTest::newRow("value typed at the limit shown")
            << param << "255/2/255"
            << "spinBox_Val:255" << QStringList{idNotice}
            << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "p",
                              "ParamId": 300, "ParamBytes": 2, "ParamVal": 255})");
    // Typing "1" over a field that already shows 1 still counts as an edit and stores id 1,
    // although the spin box's value does not change and so emits no valueChanged.
    QTest::newRow("id typed as the very value shown")
            << zeros << "1/1/5"
            << "spinBox_ID:1" << QStringList{"bytes: " + outOfRange("0")}
            << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "z",
                              "ParamId": 1, "ParamBytes": 0, "ParamVal": 5})");
    // Setting the id clears the id notice; the held value 1000 is still written.
    QTest::newRow("id set") << param << "255/2/255"
                            << "spinBox_ID=16" << QStringList{valNotice}
                            << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "p",
                                   "ParamId": 16, "ParamBytes": 2, "ParamVal": 1000})");
    // Changing the width leaves both held fields and their notices in place.
    QTest::newRow("width set") << param << "255/2/255"
                               << "spinBox_bytes=4" << QStringList{idNotice, valNotice}
                               << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "p",
                                      "ParamId": 300, "ParamBytes": 4, "ParamVal": 1000})");
    // Editing the name alone stores the typed name and keeps both held fields.
    QTest::newRow("name typed") << param << "255/2/255"
                                << "lineEdit_name:q" << QStringList{idNotice, valNotice}
                                << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "q",
                                       "ParamId": 300, "ParamBytes": 2, "ParamVal": 1000})");
    // Down from the shown first item moves to index 1, word 6; the edit replaces the held word and
    // clears its notice.
    QTest::newRow("control word stepped")
            << word10 << "0x02"
            << "comboBox_controlword+down" << QStringList()
            << jsonObject(R"({"OperationType": "WriteControlWord", "Name": "发送0x06控制字",
                              "ControlWord": 6})");
    // Re-picking the item already shown still counts as an edit: word 2 replaces the held 10,
    // though the combo's index does not change.
    QTest::newRow("control word shown picked")
            << word10 << "0x02"
            << "comboBox_controlword!0" << QStringList()
            << jsonObject(R"({"OperationType": "WriteControlWord", "Name": "发送0x02控制字",
                              "ControlWord": 2})");
}

// A value a field cannot show stays as it is when the user just clicks OK,
// and a notice beside exactly that field says so.
void tst_SyncDialogs::prepareKeepsWhatItCannotShow()
{
    QFETCH(QJsonObject, cell);
    QFETCH(QString, shown);
    QFETCH(QString, edit);
    QFETCH(QStringList, notices);
    QFETCH(QJsonObject, afterOk);

    SyncPrepareDialog dialog;
    dialog.setPrepareOperation(cell);
    // Index 1 is the parameter form; any other form here is expected to be a control word.
    const bool isParameter =
            child<QComboBox>(&dialog, "comboBox_selectoperation")->currentIndex() == 1;
    QCOMPARE(isParameter ? QStringLiteral("%1/%2/%3")
                                   .arg(child<QSpinBox>(&dialog, "spinBox_ID")->value())
                                   .arg(child<QSpinBox>(&dialog, "spinBox_bytes")->value())
                                   .arg(child<QSpinBox>(&dialog, "spinBox_Val")->value())
                         : child<QComboBox>(&dialog, "comboBox_controlword")->currentText(),
             shown);
    // Rows with an empty edit return from editField at once, so the dialog stays unshown.
    editField(&dialog, edit);
    // Notices are checked after the edit, so rows list only those that should remain.
    QCOMPARE(shownNotices(&dialog), notices);
    press(&dialog, "buttonBox", QDialogButtonBox::Ok);
    QCOMPARE(dialog.prepareOperation, afterOk);
}

// Each row loads a parameter cell, applies the edits in order, then checks the notices, whether
// the final OK is accepted, and the stored object.
void tst_SyncDialogs::prepareKeptValueMustFitWidth_data()
{
    QTest::addColumn<QJsonObject>("cell");
    QTest::addColumn<QStringList>("edits"); // as editField(); "ok" presses OK on the way
    QTest::addColumn<QStringList>("notices"); // after the edits
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QJsonObject>("afterOk"); // the cell itself when OK is refused

    // Values are passed as double so rows can hold numbers beyond 32 bits, such as 3000000000.
    const auto param = [](int nId, int nBytes, double value) {
        return QJsonObject{{"OperationType", "WriteMotorParam"},
                           {"Name", "p"},
                           {"ParamId", nId},
                           {"ParamBytes", nBytes},
                           {"ParamVal", value}};
    };
    // Builds the refusal notice naming the value, the width and that width's range, e.g. 70000
    // with 2 bytes and "-32768~65535".
    const auto tooWide = [](const char *value, int nBytes, const char *range) {
        return QStringLiteral("Val: 当前值%1超出%2字节参数的范围(%3)，请修改参数值或字节数")
                .arg(QLatin1String(value))
                .arg(nBytes)
                .arg(QLatin1String(range));
    };
    const QString idNotice = "ID: " + outOfRange("300");
    const QJsonObject wide = param(300, 4, 70000);

    // Narrowing to 2 bytes makes 70000 exceed 65535, the top of the 2-byte range, so OK is refused
    // and the loaded cell stays stored.
    QTest::newRow("width set to 2: 70000 no longer fits")
            << wide << QStringList{"spinBox_bytes=2"}
            << QStringList{idNotice, tooWide("70000", 2, "-32768~65535")} << false << wide;
    // 3 bytes still carry 70000, so only the out-of-range notice remains and OK stores width 3.
    QTest::newRow("width set to 3: 70000 still fits")
            << wide << QStringList{"spinBox_bytes=3"}
            << QStringList{idNotice, "Val: " + outOfRange("70000")} << true << param(300, 3, 70000);
    // The check also applies to an untouched cell: stored width 2 cannot carry 70000, so OK is
    // refused straight away.
    QTest::newRow("stored width that cannot carry it, untouched")
            << param(16, 2, 70000) << QStringList()
            << QStringList{tooWide("70000", 2, "-32768~65535")} << false << param(16, 2, 70000);
    // 65535 is the top of the 2-byte range and passes.
    QTest::newRow("width set to 2: 65535 fits")
            << param(16, 4, 65535) << QStringList{"spinBox_bytes=2"}
            << QStringList{"Val: " + outOfRange("65535")} << true << param(16, 2, 65535);
    // One past the top, 65536, is refused.
    QTest::newRow("width set to 2: 65536 no longer fits")
            << param(16, 4, 65536) << QStringList{"spinBox_bytes=2"}
            << QStringList{tooWide("65536", 2, "-32768~65535")} << false << param(16, 4, 65536);
    // For 1 byte the range is -128~255; 256 is one past the top.
    QTest::newRow("width set to 1: 256 no longer fits")
            << param(16, 2, 256) << QStringList{"spinBox_bytes=1"}
            << QStringList{tooWide("256", 1, "-128~255")} << false << param(16, 2, 256);
    // -128 is the bottom of the 1-byte range and passes.
    QTest::newRow("width set to 1: -128 fits")
            << param(16, 2, -128) << QStringList{"spinBox_bytes=1"}
            << QStringList{"Val: " + outOfRange("-128")} << true << param(16, 1, -128);
    // -129 is one below the bottom and is refused.
    QTest::newRow("width set to 1: -129 no longer fits")
            << param(16, 2, -129) << QStringList{"spinBox_bytes=1"}
            << QStringList{tooWide("-129", 1, "-128~255")} << false << param(16, 2, -129);
    // The 4-byte range is signed only, so 3000000000 is refused though it would fit unsigned.
    QTest::newRow("width 4: beyond 32 bits")
            << param(16, 4, 3000000000.0) << QStringList()
            << QStringList{tooWide("3000000000", 4, "-2147483648~2147483647")} << false
            << param(16, 4, 3000000000.0);
    // After a refused OK the user mends the value, or the width.
    QTest::newRow("value set after the refusal")
            << wide << QStringList{"spinBox_bytes=2", "ok", "spinBox_Val=100"}
            << QStringList{idNotice} << true << param(300, 2, 100);
    // Restoring width 4 after the refusal makes 70000 fit again, and OK writes the loaded cell
    // back unchanged.
    QTest::newRow("width set back after the refusal")
            << wide << QStringList{"spinBox_bytes=2", "ok", "spinBox_bytes=4"}
            << QStringList{idNotice, "Val: " + outOfRange("70000")} << true << wide;
    // A held width is no width the value can be judged by: both are kept
    // (the editor's load and the run name the width) until the width is set.
    QTest::newRow("held width 8, untouched")
            << param(16, 8, 70000) << QStringList()
            << QStringList{"bytes: " + outOfRange("8"), "Val: " + outOfRange("70000")} << true
            << param(16, 8, 70000);
    // Once the held width 8 is replaced by 2, the value is judged against 2 bytes and OK is
    // refused.
    QTest::newRow("held width 8 set to 2")
            << param(16, 8, 70000) << QStringList{"spinBox_bytes=2"}
            << QStringList{tooWide("70000", 2, "-32768~65535")} << false << param(16, 8, 70000);
    // The run takes widths 1 to 4 only.
    QTest::newRow("a width beyond 4 cannot be typed")
            << param(16, 2, 100) << QStringList{"spinBox_bytes:8"} << QStringList() << true
            << param(16, 2, 100);
}

// A value held beyond the value field's range must still fit the width
// written with it: OK refuses one that does not, says so under the value
// field and leaves the dialog open.
void tst_SyncDialogs::prepareKeptValueMustFitWidth()
{
    QFETCH(QJsonObject, cell);
    QFETCH(QStringList, edits);
    QFETCH(QStringList, notices);
    QFETCH(bool, accepted);
    QFETCH(QJsonObject, afterOk);

    SyncPrepareDialog dialog;
    dialog.setPrepareOperation(cell);
    // All rows are parameter cells, so the parameter form must be chosen on load.
    QCOMPARE(child<QComboBox>(&dialog, "comboBox_selectoperation")->currentIndex(), 1);
    // "ok" presses OK between edits; an earlier edit showed the dialog, so it must still be
    // visible and nothing may have been stored.
    for (const QString &edit : edits) {
        if (edit != QLatin1String("ok")) {
            editField(&dialog, edit);
            continue;
        }
        press(&dialog, "buttonBox", QDialogButtonBox::Ok);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.prepareOperation, cell);
    }
    QCOMPARE(shownNotices(&dialog), notices);
    press(&dialog, "buttonBox", QDialogButtonBox::Ok);
    // A refused OK leaves result() at its initial value, which equals QDialog::Rejected.
    QCOMPARE(dialog.result(), int(accepted ? QDialog::Accepted : QDialog::Rejected));
    QCOMPARE(dialog.prepareOperation, afterOk);
    if (accepted)
        return;
    // The refusal notice must outlast the refused OK itself.
    QCOMPARE(shownNotices(&dialog), notices);
    // Without edits the dialog was never shown, so visibility is only meaningful after an edit.
    if (!edits.isEmpty())
        QVERIFY(dialog.isVisible());
}

// type is the index in comboBox_selectmodel: 0 none, 1 move, 2 goto. value goes to the move field,
// or to the goto field for type 2.
void tst_SyncDialogs::stepBuild_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("value");
    QTest::addColumn<QJsonObject>("built");

    // A fresh dialog builds a 1000 ms time-out and tolerance 10, unlike a loaded cell with no
    // limits, which gets 2000.
    QTest::newRow("fresh none")
            << 0 << 0 << jsonObject(R"({"Name": "不动作", "StepType": "None", "TimeoutMS": 1000,
                              "AllowableError": 10})");
    // A negative step count is named by its absolute value, 1500, with a different verb than a
    // non-negative one.
    QTest::newRow("move -1500")
            << 1 << -1500
            << jsonObject(R"({"Name": "反转1500步", "StepType": "Move", "MoveSteps": -1500,
                              "TimeoutMS": 1000, "AllowableError": 10})");
    // Zero counts as a non-negative move.
    QTest::newRow("move 0") << 1 << 0
                            << jsonObject(R"({"Name": "正转0步", "StepType": "Move", "MoveSteps": 0,
                              "TimeoutMS": 1000, "AllowableError": 10})");
    // 99999999 is the largest value the move field accepts.
    QTest::newRow("move largest") << 1 << 99999999
                                  << jsonObject(R"({"Name": "正转99999999步", "StepType": "Move",
                              "MoveSteps": 99999999, "TimeoutMS": 1000, "AllowableError": 10})");
    // Goto 0 gets a name of its own instead of the generic goto name with the target.
    QTest::newRow("goto 0") << 2 << 0
                            << jsonObject(R"({"Name": "回零点", "StepType": "Goto", "TargetPos": 0,
                              "TimeoutMS": 1000, "AllowableError": 10})");
    QTest::newRow("goto -20")
            << 2 << -20 << jsonObject(R"({"Name": "转动到-20", "StepType": "Goto", "TargetPos": -20,
                              "TimeoutMS": 1000, "AllowableError": 10})");
}

// Group visibility and the enabled state of both limits follow the chosen type; for none the
// limits are disabled.
void tst_SyncDialogs::stepBuild()
{
    QFETCH(int, type);
    QFETCH(int, value);
    QFETCH(QJsonObject, built);

    SyncActionDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("设置执行动作"));
    QVERIFY(child<QGroupBox>(&dialog, "groupBox_move")->isHidden());
    QVERIFY(child<QGroupBox>(&dialog, "groupBox_goto")->isHidden());
    QVERIFY(!child<QSpinBox>(&dialog, "spinBox_timeout")->isEnabled());
    child<QComboBox>(&dialog, "comboBox_selectmodel")->setCurrentIndex(type);
    QCOMPARE(child<QGroupBox>(&dialog, "groupBox_move")->isHidden(), type != 1);
    QCOMPARE(child<QGroupBox>(&dialog, "groupBox_goto")->isHidden(), type != 2);
    QCOMPARE(child<QSpinBox>(&dialog, "spinBox_timeout")->isEnabled(), type != 0);
    QCOMPARE(child<QSpinBox>(&dialog, "spinBox_allowerr")->isEnabled(), type != 0);
    // For type 0 the value goes to the hidden move field and must not appear in the built object.
    child<QSpinBox>(&dialog, type == 2 ? "spinBox_goto" : "spinBox_move")->setValue(value);
    press(&dialog, "buttonBox_ok", QDialogButtonBox::Ok);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.syncAction, built);
}

void tst_SyncDialogs::stepLoad_data()
{
    QTest::addColumn<QJsonObject>("cell");
    QTest::addColumn<int>("type");
    QTest::addColumn<QJsonObject>("afterOk");

    // MotorAddrs and the stored Name "x" are not carried into the object OK writes; the name is
    // rebuilt.
    QTest::newRow("move")
            << jsonObject(R"({"StepType": "Move", "MoveSteps": -1500, "TimeoutMS": 3000,
                              "AllowableError": 5, "MotorAddrs": "3", "Name": "x"})")
            << 1 << jsonObject(R"({"Name": "反转1500步", "StepType": "Move", "MoveSteps": -1500,
                              "TimeoutMS": 3000, "AllowableError": 5})");
    // Missing limits show, and OK writes, what the run takes for them.
    QTest::newRow("move without limits")
            << jsonObject(R"({"StepType": "Move", "MoveSteps": 20})") << 1
            << jsonObject(R"({"Name": "正转20步", "StepType": "Move", "MoveSteps": 20,
                              "TimeoutMS": 2000, "AllowableError": 10})");
    // -99999999, 5000 and 0 are at the edges of the goto, time-out and tolerance fields, so
    // nothing is held.
    QTest::newRow("goto at the limits of its fields")
            << jsonObject(R"({"StepType": "Goto", "TargetPos": -99999999, "TimeoutMS": 5000,
                              "AllowableError": 0})")
            << 2 << jsonObject(R"({"Name": "转动到-99999999", "StepType": "Goto",
                              "TargetPos": -99999999, "TimeoutMS": 5000, "AllowableError": 0})");
    // A none step keeps its loaded limits even though their fields are disabled.
    QTest::newRow("none keeps its limits")
            << jsonObject(R"({"Name": "不动作", "StepType": "None", "TimeoutMS": 300,
                              "AllowableError": 3})")
            << 0 << jsonObject(R"({"Name": "不动作", "StepType": "None", "TimeoutMS": 300,
                              "AllowableError": 3})");
    // An unknown step type loads as none; its time-out is kept and the missing tolerance becomes
    // 10.
    QTest::newRow("unknown type is none")
            << jsonObject(R"({"StepType": "Jump", "TimeoutMS": 300})") << 0
            << jsonObject(R"({"Name": "不动作", "StepType": "None", "TimeoutMS": 300,
                              "AllowableError": 10})");
    // A cell with no limits gets 2000 ms and tolerance 10 on OK.
    QTest::newRow("cell never edited")
            << jsonObject(R"({"Name": "不动作", "StepType": "None"})") << 0
            << jsonObject(R"({"Name": "不动作", "StepType": "None", "TimeoutMS": 2000,
                              "AllowableError": 10})");
}

// setSyncAction stores the cell unchanged; the rebuilt object appears only on OK.
void tst_SyncDialogs::stepLoad()
{
    QFETCH(QJsonObject, cell);
    QFETCH(int, type);
    QFETCH(QJsonObject, afterOk);

    SyncActionDialog dialog;
    dialog.setSyncAction(cell);
    QCOMPARE(dialog.syncAction, cell);
    QCOMPARE(child<QComboBox>(&dialog, "comboBox_selectmodel")->currentIndex(), type);
    QCOMPARE(child<QSpinBox>(&dialog, "spinBox_timeout")->isEnabled(), type != 0);
    QCOMPARE(child<QGroupBox>(&dialog, "groupBox_move")->isHidden(), type != 1);
    QCOMPARE(child<QGroupBox>(&dialog, "groupBox_goto")->isHidden(), type != 2);
    QCOMPARE(shownNotices(&dialog), QStringList());
    press(&dialog, "buttonBox_ok", QDialogButtonBox::Ok);
    QCOMPARE(dialog.syncAction, afterOk);
}

// shown lists the move, goto, time-out and tolerance spin boxes, read even when their groups are
// hidden.
void tst_SyncDialogs::stepKeepsWhatItCannotShow_data()
{
    QTest::addColumn<QJsonObject>("cell");
    QTest::addColumn<QString>("shown"); // move/goto/timeout/tolerance
    QTest::addColumn<QString>("edit"); // empty: OK untouched; else as editField()
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<QJsonObject>("afterOk");

    // Every field here exceeds its maximum: goto shows 99999999, time-out 5000 and tolerance 99,
    // each with a notice, and OK writes the held values.
    const QJsonObject wide = jsonObject(R"({"StepType": "Goto", "TargetPos": 150000000,
        "TimeoutMS": 10000, "AllowableError": 200, "Name": "转动到150000000"})");
    const QString gotoNotice = "goto: " + outOfRange("150000000");
    const QString timeoutNotice = "timeout: " + outOfRange("10000");
    const QString toleranceNotice = "allowerr: " + outOfRange("200");
    QTest::newRow("goto beyond every range")
            << wide << "0/99999999/5000/99" << QString()
            << QStringList{gotoNotice, timeoutNotice, toleranceNotice}
            << jsonObject(R"({"Name": "转动到150000000", "StepType": "Goto",
                              "TargetPos": 150000000, "TimeoutMS": 10000, "AllowableError": 200})");
    // -2147483647 shows as the move field's minimum, -99999999; the name uses its absolute value
    // 2147483647, which still fits in 32 bits.
    QTest::newRow("move of -2147483647")
            << jsonObject(R"({"StepType": "Move", "MoveSteps": -2147483647, "TimeoutMS": 1000,
                              "AllowableError": 10})")
            << "-99999999/0/1000/10" << QString()
            << QStringList{"move: " + outOfRange("-2147483647")}
            << jsonObject(R"({"Name": "反转2147483647步", "StepType": "Move",
                              "MoveSteps": -2147483647, "TimeoutMS": 1000, "AllowableError": 10})");
    // A string target is held; the cell's own name is kept and the missing limits are written as
    // 2000 and 10.
    QTest::newRow("target a string keeps its name")
            << jsonObject(R"({"StepType": "Goto", "TargetPos": "3000", "Name": "转动到3000"})")
            << "0/0/2000/10" << QString() << QStringList{"goto: " + notWhole("\"3000\"")}
            << jsonObject(R"({"Name": "转动到3000", "StepType": "Goto", "TargetPos": "3000",
                              "TimeoutMS": 2000, "AllowableError": 10})");
    // -2.5 shows as -2, but the name is rebuilt from the held value as 2.5, without its sign.
    QTest::newRow("move a fraction")
            << jsonObject(R"({"StepType": "Move", "MoveSteps": -2.5, "Name": "m"})")
            << "-2/0/2000/10" << QString() << QStringList{"move: " + notWhole("-2.5")}
            << jsonObject(R"({"Name": "反转2.5步", "StepType": "Move", "MoveSteps": -2.5,
                              "TimeoutMS": 2000, "AllowableError": 10})");
    // Non-numeric limits are held as true and null and written back, each with its own notice.
    QTest::newRow("limits true and null")
            << jsonObject(R"({"StepType": "Move", "MoveSteps": 5, "TimeoutMS": true,
                              "AllowableError": null})")
            << "5/0/2000/10" << QString()
            << QStringList{"timeout: " + notWhole("true"), "allowerr: " + notWhole("null")}
            << jsonObject(R"({"Name": "正转5步", "StepType": "Move", "MoveSteps": 5,
                              "TimeoutMS": true, "AllowableError": null})");
    // A negative time-out shows as 0 with a notice, even though a none step disables its limit
    // fields.
    QTest::newRow("no motion, negative time-out")
            << jsonObject(R"({"StepType": "None", "Name": "不动作", "TimeoutMS": -1,
                              "AllowableError": 3})")
            << "0/0/0/3" << QString() << QStringList{"timeout: " + outOfRange("-1")}
            << jsonObject(R"({"Name": "不动作", "StepType": "None", "TimeoutMS": -1,
                              "AllowableError": 3})");

    // Once the user edits a field that held a value, the field's value is
    // stored and its notice goes; every other field keeps what it had.
    QTest::newRow("target set") << wide << "0/99999999/5000/99"
                                << "spinBox_goto=150" << QStringList{timeoutNotice, toleranceNotice}
                                << jsonObject(R"({"Name": "转动到150", "StepType": "Goto",
                                       "TargetPos": 150, "TimeoutMS": 10000, "AllowableError": 200})");
    // Typing 5000 over the 5000 shown stores 5000 although the spin box value does not change.
    QTest::newRow("time-out typed at the limit shown")
            << wide << "0/99999999/5000/99"
            << "spinBox_timeout:5000" << QStringList{gotoNotice, toleranceNotice}
            << jsonObject(R"({"Name": "转动到150000000", "StepType": "Goto",
                              "TargetPos": 150000000, "TimeoutMS": 5000, "AllowableError": 200})");
    // Setting the tolerance clears its notice only; goto and time-out stay held.
    QTest::newRow("tolerance set")
            << wide << "0/99999999/5000/99"
            << "spinBox_allowerr=20" << QStringList{gotoNotice, timeoutNotice}
            << jsonObject(R"({"Name": "转动到150000000", "StepType": "Goto",
                              "TargetPos": 150000000, "TimeoutMS": 10000, "AllowableError": 20})");
    // The goto's field and notice go out of sight with its group; the limits stay held.
    QTest::newRow("type changed to a move")
            << wide << "0/99999999/5000/99"
            << "comboBox_selectmodel=1" << QStringList{timeoutNotice, toleranceNotice}
            << jsonObject(R"({"Name": "正转0步", "StepType": "Move", "MoveSteps": 0,
                              "TimeoutMS": 10000, "AllowableError": 200})");
}

// After loading, all four spin boxes are read, hidden ones included, and then the same edit,
// notice and OK checks as the prepare dialog follow.
void tst_SyncDialogs::stepKeepsWhatItCannotShow()
{
    QFETCH(QJsonObject, cell);
    QFETCH(QString, shown);
    QFETCH(QString, edit);
    QFETCH(QStringList, notices);
    QFETCH(QJsonObject, afterOk);

    SyncActionDialog dialog;
    dialog.setSyncAction(cell);
    QStringList values;
    for (const char *name : {"spinBox_move", "spinBox_goto", "spinBox_timeout", "spinBox_allowerr"})
        values << QString::number(child<QSpinBox>(&dialog, name)->value());
    QCOMPARE(values.join(QLatin1Char('/')), shown);
    editField(&dialog, edit);
    QCOMPARE(shownNotices(&dialog), notices);
    press(&dialog, "buttonBox_ok", QDialogButtonBox::Ok);
    QCOMPARE(dialog.syncAction, afterOk);
}

// The address field's range is 1 to 247; values outside it clamp on display.
void tst_SyncDialogs::addMotorAddress_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("shown");

    QTest::newRow("inside") << 5 << 5;
    QTest::newRow("lowest") << 1 << 1;
    QTest::newRow("highest") << 247 << 247;
    QTest::newRow("zero clamps to 1") << 0 << 1;
    QTest::newRow("248 clamps to 247") << 248 << 247;
    QTest::newRow("300 clamps to 247") << 300 << 247;
}

// setAddress stores the raw value in chosenAddr while the spin box shows the clamped one; OK then
// stores the spin box's value. Example: 300 is stored as 300, shown as 247, and is 247 after OK.
void tst_SyncDialogs::addMotorAddress()
{
    QFETCH(int, address);
    QFETCH(int, shown);

    AddSyncMotorDlg dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("添加电机"));
    dialog.setAddress(address);
    QCOMPARE(dialog.chosenAddr, address);
    QCOMPARE(child<QSpinBox>(&dialog, "spinBox_motorAddr")->value(), shown);
    press(&dialog, "buttonBox", QDialogButtonBox::Ok);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.chosenAddr, shown);
}

void tst_SyncDialogs::addMotorTypedOutOfRange_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("0") << "0";
    QTest::newRow("248") << "248";
    QTest::newRow("-5") << "-5";
}

// Typed digits pass through the spin box's validator, so an out-of-range entry cannot reach
// chosenAddr as such; the test only requires a result within 1 to 247 and reports the value it
// got.
void tst_SyncDialogs::addMotorTypedOutOfRange()
{
    QFETCH(QString, typed);

    AddSyncMotorDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *spinBox = child<QSpinBox>(&dialog, "spinBox_motorAddr");
    spinBox->setFocus();
    spinBox->selectAll();
    QTest::keyClicks(spinBox, typed);
    press(&dialog, "buttonBox", QDialogButtonBox::Ok);
    QVERIFY2(dialog.chosenAddr >= 1 && dialog.chosenAddr <= 247,
             qPrintable(QString::number(dialog.chosenAddr)));
}

// Cancel keeps the address last set through setAddress, 9, even though the spin box was changed to
// 20.
void tst_SyncDialogs::addMotorCancel()
{
    AddSyncMotorDlg dialog;
    dialog.setAddress(9);
    child<QSpinBox>(&dialog, "spinBox_motorAddr")->setValue(20);
    press(&dialog, "buttonBox", QDialogButtonBox::Cancel);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.chosenAddr, 9);
}

// QTEST_MAIN creates the application object that widget tests need and runs every slot; the moc
// include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(tst_SyncDialogs)
#include "tst_syncdialogs.moc"

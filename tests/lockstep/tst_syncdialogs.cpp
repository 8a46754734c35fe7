#include "addsyncmotordlg.h"
#include "syncactiondialog.h"
#include "syncpreparedialog.h"

#include "lockstepcells.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

class tst_SyncDialogs : public QObject
{
    Q_OBJECT
private slots:
    void prepareBuild_data();
    void prepareBuild();
    void prepareLoad_data();
    void prepareLoad();
    void prepareCancelKeepsCell();
    void stepBuild_data();
    void stepBuild();
    void stepLoad_data();
    void stepLoad();
    void addMotorAddress_data();
    void addMotorAddress();
    void addMotorTypedOutOfRange_data();
    void addMotorTypedOutOfRange();
    void addMotorCancel();
};

namespace {

template<class T> T *child(QWidget *dialog, const char *name)
{
    T *widget = dialog->findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no child %s", name);
    return widget;
}

void press(QWidget *dialog, const char *buttonBox, QDialogButtonBox::StandardButton button)
{
    child<QDialogButtonBox>(dialog, buttonBox)->button(button)->click();
}

// Which of the prepare dialog's groups are shown, as "setparame,contralword,step" flags.
QString shownPrepareGroups(QWidget *dialog)
{
    QStringList shown;
    for (const char *name : {"groupBox_setparame", "groupBox_contralword", "groupBox_step"})
        shown << (child<QGroupBox>(dialog, name)->isHidden() ? "-" : "+");
    return shown.join(QString());
}

} // namespace

void tst_SyncDialogs::prepareBuild_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("controlWord"); // -1: the dialog's initial choice
    QTest::addColumn<int>("microstep"); // -1: the dialog's initial choice
    QTest::addColumn<QJsonObject>("built");

    QTest::newRow("none") << 0 << -1 << -1
                          << jsonObject(R"({"OperationType": "None", "Name": "无操作"})");
    QTest::newRow("control word 0x06")
            << 2 << 1 << -1
            << jsonObject(R"({"OperationType": "WriteControlWord", "Name": "发送0x06控制字",
                              "ControlWord": 6})");
    QTest::newRow("control word 0x02 initial")
            << 2 << -1 << -1
            << jsonObject(R"({"OperationType": "WriteControlWord", "Name": "发送0x02控制字",
                              "ControlWord": 2})");
    QTest::newRow("control word 0x07")
            << 2 << 2 << -1
            << jsonObject(R"({"OperationType": "WriteControlWord", "Name": "发送0x07控制字",
                              "ControlWord": 7})");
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

void tst_SyncDialogs::prepareBuild()
{
    QFETCH(int, operation);
    QFETCH(int, controlWord);
    QFETCH(int, microstep);
    QFETCH(QJsonObject, built);

    SyncPrepareDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("设置准备动作"));
    QCOMPARE(shownPrepareGroups(&dialog), QStringLiteral("---"));
    child<QComboBox>(&dialog, "comboBox_selectoperation")->setCurrentIndex(operation);
    if (controlWord >= 0)
        child<QComboBox>(&dialog, "comboBox_controlword")->setCurrentIndex(controlWord);
    if (microstep >= 0)
        child<QComboBox>(&dialog, "comboBox_step")->setCurrentIndex(microstep);
    press(&dialog, "buttonBox", QDialogButtonBox::Ok);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.prepareOperation, built);
}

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

    QTest::newRow("control word 7")
            << jsonObject(R"({"OperationType": "WriteControlWord", "ControlWord": 7,
                              "Name": "x", "MotorAddrs": "3"})")
            << 2 << "-+-"
            << jsonObject(R"({"OperationType": "WriteControlWord", "Name": "发送0x07控制字",
                              "ControlWord": 7})");
    QTest::newRow("control word not in list keeps choice")
            << jsonObject(R"({"OperationType": "WriteControlWord", "ControlWord": 10})") << 2
            << "-+-"
            << jsonObject(R"({"OperationType": "WriteControlWord", "Name": "发送0x02控制字",
                              "ControlWord": 2})");
    QTest::newRow("id 57 value 1 whatever its name")
            << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "模式",
                              "ParamId": 57, "ParamBytes": 4, "ParamVal": 1})")
            << 4 << "---" << positionMode;
    QTest::newRow("position-mode name whatever its value")
            << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "设置为位置模式",
                              "ParamId": 57, "ParamVal": 0})")
            << 4 << "---" << positionMode;
    QTest::newRow("id 57 other value is a parameter")
            << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "速度模式",
                              "ParamId": 57, "ParamBytes": 2, "ParamVal": 2})")
            << 1 << "+--" << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "速度模式",
                              "ParamId": 57, "ParamBytes": 2, "ParamVal": 2})");
    QTest::newRow("id 26 is a microstep")
            << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "x",
                              "ParamId": 26, "ParamBytes": 2, "ParamVal": 1})")
            << 3 << "--+"
            << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "设置为half细分",
                              "ParamId": 26, "ParamBytes": 2, "ParamVal": 1})");
    QTest::newRow("id 26 beyond the list stays as written")
            << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "细分",
                              "ParamId": 26, "ParamBytes": 2, "ParamVal": 7})")
            << 1 << "+--" << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "细分",
                              "ParamId": 26, "ParamBytes": 2, "ParamVal": 7})");
    QTest::newRow("id 300 shown as 255")
            << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "p",
                              "ParamId": 300, "ParamBytes": 4, "ParamVal": 1000})")
            << 1 << "+--" << jsonObject(R"({"OperationType": "WriteMotorParam", "Name": "p",
                              "ParamId": 255, "ParamBytes": 4, "ParamVal": 255})");
    QTest::newRow("save as home")
            << jsonObject(R"({"OperationType": "SaveAsHome"})") << 5 << "---"
            << jsonObject(R"({"OperationType": "SaveAsHome", "Name": "设置当前位置为原点"})");
    QTest::newRow("save as zero")
            << jsonObject(R"({"OperationType": "SaveAsZero"})") << 6 << "---"
            << jsonObject(R"({"OperationType": "SaveAsZero", "Name": "设置当前位置为零点"})");
    QTest::newRow("type the dialog cannot build")
            << jsonObject(R"({"OperationType": "MotorMove", "Steps": 100, "Name": "走"})") << 0
            << "---" << none;
    QTest::newRow("no type") << QJsonObject() << 0 << "---" << none;
}

void tst_SyncDialogs::prepareLoad()
{
    QFETCH(QJsonObject, cell);
    QFETCH(int, operation);
    QFETCH(QString, groups);
    QFETCH(QJsonObject, afterOk);

    SyncPrepareDialog dialog;
    dialog.setPrepareOperation(cell);
    QCOMPARE(dialog.prepareOperation, cell);
    QCOMPARE(child<QComboBox>(&dialog, "comboBox_selectoperation")->currentIndex(), operation);
    QCOMPARE(shownPrepareGroups(&dialog), groups);
    press(&dialog, "buttonBox", QDialogButtonBox::Ok);
    QCOMPARE(dialog.prepareOperation, afterOk);
}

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

void tst_SyncDialogs::stepBuild_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("value");
    QTest::addColumn<QJsonObject>("built");

    QTest::newRow("fresh none")
            << 0 << 0 << jsonObject(R"({"Name": "不动作", "StepType": "None", "TimeoutMS": 1000,
                              "AllowableError": 10})");
    QTest::newRow("move -1500")
            << 1 << -1500
            << jsonObject(R"({"Name": "反转1500步", "StepType": "Move", "MoveSteps": -1500,
                              "TimeoutMS": 1000, "AllowableError": 10})");
    QTest::newRow("move 0") << 1 << 0
                            << jsonObject(R"({"Name": "正转0步", "StepType": "Move", "MoveSteps": 0,
                              "TimeoutMS": 1000, "AllowableError": 10})");
    QTest::newRow("move largest") << 1 << 99999999
                                  << jsonObject(R"({"Name": "正转99999999步", "StepType": "Move",
                              "MoveSteps": 99999999, "TimeoutMS": 1000, "AllowableError": 10})");
    QTest::newRow("goto 0") << 2 << 0
                            << jsonObject(R"({"Name": "回零点", "StepType": "Goto", "TargetPos": 0,
                              "TimeoutMS": 1000, "AllowableError": 10})");
    QTest::newRow("goto -20")
            << 2 << -20 << jsonObject(R"({"Name": "转动到-20", "StepType": "Goto", "TargetPos": -20,
                              "TimeoutMS": 1000, "AllowableError": 10})");
}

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

    QTest::newRow("move")
            << jsonObject(R"({"StepType": "Move", "MoveSteps": -1500, "TimeoutMS": 3000,
                              "AllowableError": 5, "MotorAddrs": "3", "Name": "x"})")
            << 1 << jsonObject(R"({"Name": "反转1500步", "StepType": "Move", "MoveSteps": -1500,
                              "TimeoutMS": 3000, "AllowableError": 5})");
    QTest::newRow("move without limits")
            << jsonObject(R"({"StepType": "Move", "MoveSteps": 20})") << 1
            << jsonObject(R"({"Name": "正转20步", "StepType": "Move", "MoveSteps": 20,
                              "TimeoutMS": 1000, "AllowableError": 10})");
    QTest::newRow("goto with limits beyond the ranges")
            << jsonObject(R"({"StepType": "Goto", "TargetPos": -20, "TimeoutMS": 8000,
                              "AllowableError": 150})")
            << 2 << jsonObject(R"({"Name": "转动到-20", "StepType": "Goto", "TargetPos": -20,
                              "TimeoutMS": 5000, "AllowableError": 99})");
    QTest::newRow("none keeps its limits")
            << jsonObject(R"({"Name": "不动作", "StepType": "None", "TimeoutMS": 300,
                              "AllowableError": 3})")
            << 0 << jsonObject(R"({"Name": "不动作", "StepType": "None", "TimeoutMS": 300,
                              "AllowableError": 3})");
    QTest::newRow("unknown type is none")
            << jsonObject(R"({"StepType": "Jump", "TimeoutMS": 300})") << 0
            << jsonObject(R"({"Name": "不动作", "StepType": "None", "TimeoutMS": 300,
                              "AllowableError": 10})");
    QTest::newRow("cell never edited")
            << jsonObject(R"({"Name": "不动作", "StepType": "None"})") << 0
            << jsonObject(R"({"Name": "不动作", "StepType": "None", "TimeoutMS": 1000,
                              "AllowableError": 10})");
}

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
    press(&dialog, "buttonBox_ok", QDialogButtonBox::Ok);
    QCOMPARE(dialog.syncAction, afterOk);
}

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

void tst_SyncDialogs::addMotorCancel()
{
    AddSyncMotorDlg dialog;
    dialog.setAddress(9);
    child<QSpinBox>(&dialog, "spinBox_motorAddr")->setValue(20);
    press(&dialog, "buttonBox", QDialogButtonBox::Cancel);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.chosenAddr, 9);
}

QTEST_MAIN(tst_SyncDialogs)
#include "tst_syncdialogs.moc"

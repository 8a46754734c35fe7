#include "stubfactories.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

QJsonObject parse(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON %s: %s", text.constData(), qPrintable(error.errorString()));
    return document.object();
}

} // namespace

class tst_OperationFactory : public QObject
{
    Q_OBJECT

private slots:
    void createMotorOperation_data();
    void createMotorOperation();
    void createdOperationCarriesValues();
    void prepareAndStartActions_data();
    void prepareAndStartActions();
    void createSyncAction_data();
    void createSyncAction();
    void newSyncSignalStartsMoves();
};

void tst_OperationFactory::createMotorOperation_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("call"); // empty: null and no create call

    const auto row = [](const char *name, const char *json, const char *call) {
        QTest::newRow(name) << QByteArray(json) << QString::fromLatin1(call);
    };
    row("read, defaults", R"({"OperationType":"ReadMotorParam","ParamId":5})",
        "createReadMotorParamOperation(5,4,false)");
    row("read, all keys",
        R"({"OperationType":"ReadMotorParam","ParamId":81,"ParamBytes":2,"ReadOnly":true})",
        "createReadMotorParamOperation(81,2,true)");
    row("read, highest register", R"({"OperationType":"ReadMotorParam","ParamId":65535})",
        "createReadMotorParamOperation(65535,4,false)");
    row("read, ParamBytes as string takes default",
        R"({"OperationType":"ReadMotorParam","ParamId":5,"ParamBytes":"2"})",
        "createReadMotorParamOperation(5,4,false)");
    row("read, ReadOnly not boolean takes default",
        R"({"OperationType":"ReadMotorParam","ParamId":5,"ReadOnly":1})",
        "createReadMotorParamOperation(5,4,false)");
    row("read without ParamId", R"({"OperationType":"ReadMotorParam"})", "");
    row("read, ParamId as string", R"({"OperationType":"ReadMotorParam","ParamId":"5"})", "");
    row("read, ParamId null", R"({"OperationType":"ReadMotorParam","ParamId":null})", "");
    row("read, negative ParamId", R"({"OperationType":"ReadMotorParam","ParamId":-1})", "");
    row("read, ParamId above 16 bits", R"({"OperationType":"ReadMotorParam","ParamId":65536})", "");
    row("read, huge ParamId", R"({"OperationType":"ReadMotorParam","ParamId":1e20})", "");
    row("read, ParamBytes 0", R"({"OperationType":"ReadMotorParam","ParamId":5,"ParamBytes":0})",
        "");
    row("read, ParamBytes 5", R"({"OperationType":"ReadMotorParam","ParamId":5,"ParamBytes":5})",
        "");
    row("write, defaults", R"({"OperationType":"WriteMotorParam","ParamId":0})",
        "createWriteMotorParamOperation(0,4,0)");
    row("write, all keys",
        R"({"OperationType":"WriteMotorParam","ParamId":82,"ParamBytes":1,"ParamVal":-3})",
        "createWriteMotorParamOperation(82,1,-3)");
    row("write, ParamVal as string takes default",
        R"({"OperationType":"WriteMotorParam","ParamId":82,"ParamVal":"7"})",
        "createWriteMotorParamOperation(82,4,0)");
    row("write without ParamId", R"({"OperationType":"WriteMotorParam","ParamVal":7})", "");
    row("write, ParamBytes -2",
        R"({"OperationType":"WriteMotorParam","ParamId":82,"ParamBytes":-2})", "");
    row("save, default", R"({"OperationType":"SaveMotorParam"})",
        "createSaveMotorParamOperation(0)");
    row("save, type 1", R"({"OperationType":"SaveMotorParam","Type":1})",
        "createSaveMotorParamOperation(1)");
    row("recover, default", R"({"OperationType":"RecoverMotorParam"})",
        "createRecoverMotorParamOperation(0)");
    row("recover, type 1", R"({"OperationType":"RecoverMotorParam","Type":1})",
        "createRecoverMotorParamOperation(1)");
    row("hardware version", R"({"OperationType":"ReadHardwareVersion"})",
        "createReadHardwareVersionOperation()");
    row("software version, default layer", R"({"OperationType":"ReadSoftwareVersion"})",
        "createReadSoftwareVersionOperation(3)");
    row("software version, layer 1", R"({"OperationType":"ReadSoftwareVersion","Layer":1})",
        "createReadSoftwareVersionOperation(1)");
    row("serial number", R"({"OperationType":"ReadSerialNumber"})",
        "createReadSerialNumberOperation()");
    row("reboot", R"({"OperationType":"GenericReboot"})", "createGenericRebootOperation()");
    row("save as home", R"({"OperationType":"SaveAsHome","Steps":5})",
        "createSaveAsHomeOperation()");
    row("save as zero", R"({"OperationType":"SaveAsZero"})", "createSaveAsZeroOperation()");
    row("control word, default", R"({"OperationType":"WriteControlWord"})",
        "createWriteControlWordOperation(2)");
    row("control word", R"({"OperationType":"WriteControlWord","ControlWord":15})",
        "createWriteControlWordOperation(15)");
    row("move, default", R"({"OperationType":"MotorMove"})", "createMotorMoveOperation(0)");
    row("move", R"({"OperationType":"MotorMove","Steps":-1000})",
        "createMotorMoveOperation(-1000)");
    row("move, fraction cut", R"({"OperationType":"MotorMove","Steps":2.9})",
        "createMotorMoveOperation(2)");
    row("move, steps beyond int take default", R"({"OperationType":"MotorMove","Steps":3e9})",
        "createMotorMoveOperation(0)");
    row("goto, default", R"({"OperationType":"MotorGoto"})", "createMotorGotoOperation(0)");
    row("goto", R"({"OperationType":"MotorGoto","Pos":5000})", "createMotorGotoOperation(5000)");
    row("go home", R"({"OperationType":"MotorGohome"})", "createMotorGohomeOperation()");
    row("motion state", R"({"OperationType":"QueryMotionState"})",
        "createQueryMotionStateOperation()");
    row("wait, defaults", R"({"OperationType":"WaitForMotionStoped"})",
        "createWaitForMotionStoped(100,2000)");
    row("wait", R"({"OperationType":"WaitForMotionStoped","QueryIntervalMS":50,"TimeoutMS":8000})",
        "createWaitForMotionStoped(50,8000)");
    row("no OperationType", R"({"ParamId":5})", "");
    row("OperationType not a string", R"({"OperationType":5})", "");
    row("OperationType in other letter case", R"({"OperationType":"readMotorParam","ParamId":5})",
        "");
    row("unknown OperationType", R"({"OperationType":"MotorFly"})", "");
    row("empty object", "{}", "");
}

void tst_OperationFactory::createMotorOperation()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, call);

    StubOpcraftFactory factory;
    QObject parent;
    AbstractMotorOperation *op = factory.createMotorOperation(parse(json), &parent);
    if (call.isEmpty()) {
        QVERIFY(!op);
        QVERIFY(factory.calls.isEmpty());
        QVERIFY(parent.children().isEmpty());
    } else {
        QVERIFY(op);
        QCOMPARE(factory.calls, QStringList{call});
        QCOMPARE(op->parent(), &parent);
    }
}

// The values reach the operation, not only the create call.
void tst_OperationFactory::createdOperationCarriesValues()
{
    StubOpcraftFactory factory;
    QObject parent;
    auto *read = qobject_cast<ReadMotorParamOperation *>(factory.createMotorOperation(
            parse(R"({"OperationType":"ReadMotorParam","ParamId":7,"ParamBytes":2,"ReadOnly":true})"),
            &parent));
    QVERIFY(read);
    QCOMPARE(read->getParamId(), 7);
    QCOMPARE(read->getParamBytes(), 2);
    QVERIFY(read->isReadOnly());

    auto *wait = qobject_cast<WaitForMotionStoped *>(factory.createMotorOperation(
            parse(R"({"OperationType":"WaitForMotionStoped"})"), nullptr));
    QVERIFY(wait);
    QVERIFY(!wait->parent());
    delete wait;

    auto *move = qobject_cast<MotorMoveOperation *>(factory.createMotorOperation(
            parse(R"({"OperationType":"MotorMove","Steps":-20})"), &parent));
    QVERIFY(move);
    QCOMPARE(move->getSteps(), -20);
}

void tst_OperationFactory::prepareAndStartActions_data()
{
    QTest::addColumn<bool>("prepare");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("withStartActions");
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("created");

    QTest::newRow("prepare move") << true << 1 << 50 << true << "createSyncMovePrepareAction(50)"
                                  << true;
    QTest::newRow("prepare goto") << true << 2 << -7 << true << "createSyncGotoPrepareAction(-7)"
                                  << true;
    QTest::newRow("prepare type 0") << true << 0 << 5 << true << QString() << false;
    QTest::newRow("prepare type 3") << true << 3 << 5 << true << QString() << false;
    QTest::newRow("start move") << false << 1 << 0 << true << "createSyncMoveStartAction()" << true;
    QTest::newRow("start goto") << false << 2 << 0 << true << "createSyncGotoStartAction()" << true;
    QTest::newRow("start without start actions")
            << false << 1 << 0 << false << "createSyncMoveStartAction()" << false;
    QTest::newRow("start type 0") << false << 0 << 0 << true << QString() << false;
}

void tst_OperationFactory::prepareAndStartActions()
{
    QFETCH(bool, prepare);
    QFETCH(int, type);
    QFETCH(int, value);
    QFETCH(bool, withStartActions);
    QFETCH(QString, call);
    QFETCH(bool, created);

    StubSyncActionFactory factory;
    factory.withStartActions = withStartActions;
    QObject parent;
    AbstractSyncAction *action = prepare ? factory.createPrepareAction(&parent, type, value)
                                         : factory.createStartAction(&parent, type);
    QCOMPARE(action != nullptr, created);
    QCOMPARE(factory.calls, call.isEmpty() ? QStringList() : QStringList{call});
    QCOMPARE(parent.children().size(), created ? 1 : 0);
    if (auto *move = qobject_cast<SyncMovePrepareAction *>(action))
        QCOMPARE(move->getSteps(), value);
    if (auto *target = qobject_cast<SyncGotoPrepareAction *>(action))
        QCOMPARE(target->getPosition(), value);
}

void tst_OperationFactory::createSyncAction_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("call");

    QTest::newRow("move prepare") << QByteArray(R"({"ActionType":"MovePrepare","Steps":-20})")
                                  << "createSyncMovePrepareAction(-20)";
    QTest::newRow("move prepare, default steps")
            << QByteArray(R"({"ActionType":"MovePrepare"})") << "createSyncMovePrepareAction(0)";
    QTest::newRow("move start") << QByteArray(R"({"ActionType":"MoveStart"})")
                                << "createSyncMoveStartAction()";
    QTest::newRow("goto prepare, default position")
            << QByteArray(R"({"ActionType":"GotoPrepare"})") << "createSyncGotoPrepareAction(0)";
    QTest::newRow("goto prepare") << QByteArray(R"({"ActionType":"GotoPrepare","Pos":300})")
                                  << "createSyncGotoPrepareAction(300)";
    QTest::newRow("goto prepare, Pos as string")
            << QByteArray(R"({"ActionType":"GotoPrepare","Pos":"300"})")
            << "createSyncGotoPrepareAction(0)";
    QTest::newRow("goto start") << QByteArray(R"({"ActionType":"GotoStart"})")
                                << "createSyncGotoStartAction()";
    QTest::newRow("no ActionType") << QByteArray(R"({"Steps":5})") << QString();
    QTest::newRow("unknown ActionType") << QByteArray(R"({"ActionType":"Goto"})") << QString();
    QTest::newRow("ActionType not a string") << QByteArray(R"({"ActionType":1})") << QString();
}

void tst_OperationFactory::createSyncAction()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, call);

    StubSyncActionFactory factory;
    QObject parent;
    AbstractSyncAction *action = factory.createSyncAction(parse(json), &parent);
    QCOMPARE(action != nullptr, !call.isEmpty());
    QCOMPARE(factory.calls, call.isEmpty() ? QStringList() : QStringList{call});
    if (action)
        QCOMPARE(action->parent(), &parent);
}

void tst_OperationFactory::newSyncSignalStartsMoves()
{
    StubSyncActionFactory factory;
    QScopedPointer<AbstractSyncSignal> signal(factory.createSyncSignal(nullptr));
    QCOMPARE(signal->getType(), 1);
    // With no children the signal's run sends nothing and succeeds.
    QCOMPARE(signal->exec(), 0);
}

QTEST_GUILESS_MAIN(tst_OperationFactory)
#include "tst_operationfactory.moc"

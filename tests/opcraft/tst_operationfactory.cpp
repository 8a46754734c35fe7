#include "runlogprobe.h"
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

// Checks that nothing was logged, or exactly one refusal naming the type and
// the key, followed by the value as written when shown is given.
void verifyRefusalLog(const QString &type, const QString &refusedKey, const QString &shown)
{
    const QStringList errors = takeRunLogErrors(QStringLiteral("Opcraft"));
    if (refusedKey.isEmpty()) {
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        return;
    }
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(type + QLatin1Char(':')), qPrintable(errors.first()));
    const QString named = QLatin1Char('"') + refusedKey + QLatin1Char('"');
    QVERIFY2(errors.first().contains(named), qPrintable(errors.first()));
    if (!shown.isEmpty())
        QVERIFY2(errors.first().contains(named + QLatin1Char(' ') + shown + QLatin1Char(' ')),
                 qPrintable(errors.first()));
}

} // namespace

class tst_OperationFactory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void createMotorOperation_data();
    void createMotorOperation();
    void createdOperationCarriesValues();
    void prepareAndStartActions_data();
    void prepareAndStartActions();
    void createSyncAction_data();
    void createSyncAction();
    void newSyncSignalStartsMoves();
};

void tst_OperationFactory::init()
{
    takeRunLog();
}

void tst_OperationFactory::createMotorOperation_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("call"); // empty: null and no create call
    QTest::addColumn<QString>("refusedKey"); // the key named in the log; empty: nothing logged
    QTest::addColumn<QString>("shown"); // the refused value as the log shows it; empty: any

    const auto row = [](const char *name, const char *json, const char *call,
                        const char *refusedKey = "", const char *shown = "") {
        QTest::newRow(name) << QByteArray(json) << QString::fromLatin1(call)
                            << QString::fromLatin1(refusedKey) << QString::fromUtf8(shown);
    };
    row("read, defaults", R"({"OperationType":"ReadMotorParam","ParamId":5})",
        "createReadMotorParamOperation(5,4,false)");
    row("read, all keys",
        R"({"OperationType":"ReadMotorParam","ParamId":81,"ParamBytes":2,"ReadOnly":true})",
        "createReadMotorParamOperation(81,2,true)");
    row("read, highest register", R"({"OperationType":"ReadMotorParam","ParamId":65535})",
        "createReadMotorParamOperation(65535,4,false)");
    // A key that is there but holds no number is refused like a bad number,
    // not replaced by its default.
    row("read, ParamBytes as string",
        R"({"OperationType":"ReadMotorParam","ParamId":5,"ParamBytes":"2"})", "", "ParamBytes",
        R"("2")");
    row("read, ParamBytes true",
        R"({"OperationType":"ReadMotorParam","ParamId":5,"ParamBytes":true})", "", "ParamBytes",
        "true");
    row("read, ReadOnly not boolean takes default",
        R"({"OperationType":"ReadMotorParam","ParamId":5,"ReadOnly":1})",
        "createReadMotorParamOperation(5,4,false)");
    row("read without ParamId", R"({"OperationType":"ReadMotorParam"})", "", "ParamId");
    row("read, ParamId as string", R"({"OperationType":"ReadMotorParam","ParamId":"5"})", "",
        "ParamId");
    row("read, ParamId null", R"({"OperationType":"ReadMotorParam","ParamId":null})", "", "ParamId",
        "null");
    row("read, ParamId as array", R"({"OperationType":"ReadMotorParam","ParamId":[5]})", "",
        "ParamId", "[5]");
    row("read, negative ParamId", R"({"OperationType":"ReadMotorParam","ParamId":-1})", "",
        "ParamId");
    row("read, ParamId above 16 bits", R"({"OperationType":"ReadMotorParam","ParamId":65536})", "",
        "ParamId");
    row("read, huge ParamId", R"({"OperationType":"ReadMotorParam","ParamId":1e20})", "",
        "ParamId");
    row("read, ParamId with fraction", R"({"OperationType":"ReadMotorParam","ParamId":5.5})", "",
        "ParamId");
    row("read, ParamBytes 0", R"({"OperationType":"ReadMotorParam","ParamId":5,"ParamBytes":0})",
        "", "ParamBytes");
    row("read, ParamBytes 5", R"({"OperationType":"ReadMotorParam","ParamId":5,"ParamBytes":5})",
        "", "ParamBytes");
    row("read, ParamBytes with fraction",
        R"({"OperationType":"ReadMotorParam","ParamId":5,"ParamBytes":2.5})", "", "ParamBytes");
    row("write, defaults", R"({"OperationType":"WriteMotorParam","ParamId":0})",
        "createWriteMotorParamOperation(0,4,0)");
    row("write, all keys",
        R"({"OperationType":"WriteMotorParam","ParamId":82,"ParamBytes":1,"ParamVal":-3})",
        "createWriteMotorParamOperation(82,1,-3)");
    row("write, ParamVal as string",
        R"({"OperationType":"WriteMotorParam","ParamId":82,"ParamVal":"100"})", "", "ParamVal",
        R"("100")");
    row("write, ParamVal false",
        R"({"OperationType":"WriteMotorParam","ParamId":82,"ParamVal":false})", "", "ParamVal",
        "false");
    row("write, ParamVal null",
        R"({"OperationType":"WriteMotorParam","ParamId":82,"ParamVal":null})", "", "ParamVal",
        "null");
    row("write, ParamVal as object",
        R"({"OperationType":"WriteMotorParam","ParamId":82,"ParamVal":{"v":1}})", "", "ParamVal",
        R"({"v":1})");
    row("write, long string shown cut short",
        R"({"OperationType":"WriteMotorParam","ParamId":82,"ParamVal":"0123456789012345678901234567890123456789XYZ"})",
        "", "ParamVal", R"("012345678901234567890123456789012345678...)");
    row("write without ParamId", R"({"OperationType":"WriteMotorParam","ParamVal":7})", "",
        "ParamId");
    row("write, ParamBytes -2",
        R"({"OperationType":"WriteMotorParam","ParamId":82,"ParamBytes":-2})", "", "ParamBytes");
    // The value must fit the declared width, read signed or unsigned; a
    // 4-byte value is a signed 32-bit number.
    row("write, 1 byte, 255",
        R"({"OperationType":"WriteMotorParam","ParamId":9,"ParamBytes":1,"ParamVal":255})",
        "createWriteMotorParamOperation(9,1,255)");
    row("write, 1 byte, 256",
        R"({"OperationType":"WriteMotorParam","ParamId":9,"ParamBytes":1,"ParamVal":256})", "",
        "ParamVal");
    row("write, 1 byte, -128",
        R"({"OperationType":"WriteMotorParam","ParamId":9,"ParamBytes":1,"ParamVal":-128})",
        "createWriteMotorParamOperation(9,1,-128)");
    row("write, 1 byte, -129",
        R"({"OperationType":"WriteMotorParam","ParamId":9,"ParamBytes":1,"ParamVal":-129})", "",
        "ParamVal");
    row("write, 2 bytes, 65535",
        R"({"OperationType":"WriteMotorParam","ParamId":9,"ParamBytes":2,"ParamVal":65535})",
        "createWriteMotorParamOperation(9,2,65535)");
    row("write, 2 bytes, 65536",
        R"({"OperationType":"WriteMotorParam","ParamId":9,"ParamBytes":2,"ParamVal":65536})", "",
        "ParamVal");
    row("write, 2 bytes, -32768",
        R"({"OperationType":"WriteMotorParam","ParamId":9,"ParamBytes":2,"ParamVal":-32768})",
        "createWriteMotorParamOperation(9,2,-32768)");
    row("write, 2 bytes, -32769",
        R"({"OperationType":"WriteMotorParam","ParamId":9,"ParamBytes":2,"ParamVal":-32769})", "",
        "ParamVal");
    row("write, 3 bytes, 16777215",
        R"({"OperationType":"WriteMotorParam","ParamId":9,"ParamBytes":3,"ParamVal":16777215})",
        "createWriteMotorParamOperation(9,3,16777215)");
    row("write, 3 bytes, 16777216",
        R"({"OperationType":"WriteMotorParam","ParamId":9,"ParamBytes":3,"ParamVal":16777216})", "",
        "ParamVal");
    row("write, 3 bytes, -8388609",
        R"({"OperationType":"WriteMotorParam","ParamId":9,"ParamBytes":3,"ParamVal":-8388609})", "",
        "ParamVal");
    row("write, 4 bytes, 2147483647",
        R"({"OperationType":"WriteMotorParam","ParamId":9,"ParamVal":2147483647})",
        "createWriteMotorParamOperation(9,4,2147483647)");
    row("write, 4 bytes, -2147483648",
        R"({"OperationType":"WriteMotorParam","ParamId":9,"ParamVal":-2147483648})",
        "createWriteMotorParamOperation(9,4,-2147483648)");
    row("write, 4 bytes, 4294967295",
        R"({"OperationType":"WriteMotorParam","ParamId":9,"ParamVal":4294967295})", "", "ParamVal");
    row("write, 4 bytes, -2147483649",
        R"({"OperationType":"WriteMotorParam","ParamId":9,"ParamVal":-2147483649})", "",
        "ParamVal");
    row("write, ParamVal with fraction",
        R"({"OperationType":"WriteMotorParam","ParamId":9,"ParamVal":2.7})", "", "ParamVal");
    row("write, huge ParamVal",
        R"({"OperationType":"WriteMotorParam","ParamId":9,"ParamVal":1e20})", "", "ParamVal");
    row("save, default", R"({"OperationType":"SaveMotorParam"})",
        "createSaveMotorParamOperation(0)");
    row("save, type 1", R"({"OperationType":"SaveMotorParam","Type":1})",
        "createSaveMotorParamOperation(1)");
    row("save, type -1", R"({"OperationType":"SaveMotorParam","Type":-1})",
        "createSaveMotorParamOperation(-1)");
    row("save, type with fraction", R"({"OperationType":"SaveMotorParam","Type":0.5})", "", "Type");
    row("save, type beyond int", R"({"OperationType":"SaveMotorParam","Type":3e9})", "", "Type",
        "3000000000");
    row("save, type as string", R"({"OperationType":"SaveMotorParam","Type":"1"})", "", "Type",
        R"("1")");
    row("recover, default", R"({"OperationType":"RecoverMotorParam"})",
        "createRecoverMotorParamOperation(0)");
    row("recover, type 1", R"({"OperationType":"RecoverMotorParam","Type":1})",
        "createRecoverMotorParamOperation(1)");
    row("recover, type with fraction", R"({"OperationType":"RecoverMotorParam","Type":1.5})", "",
        "Type", "1.5");
    row("recover, type null", R"({"OperationType":"RecoverMotorParam","Type":null})", "", "Type");
    row("hardware version", R"({"OperationType":"ReadHardwareVersion"})",
        "createReadHardwareVersionOperation()");
    row("software version, default layer", R"({"OperationType":"ReadSoftwareVersion"})",
        "createReadSoftwareVersionOperation(3)");
    row("software version, layer 1", R"({"OperationType":"ReadSoftwareVersion","Layer":1})",
        "createReadSoftwareVersionOperation(1)");
    row("software version, layer with fraction",
        R"({"OperationType":"ReadSoftwareVersion","Layer":2.5})", "", "Layer");
    row("software version, layer beyond int",
        R"({"OperationType":"ReadSoftwareVersion","Layer":-1e10})", "", "Layer");
    row("software version, layer as string",
        R"({"OperationType":"ReadSoftwareVersion","Layer":"1"})", "", "Layer");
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
    row("control word 0xFFFF", R"({"OperationType":"WriteControlWord","ControlWord":65535})",
        "createWriteControlWordOperation(65535)");
    row("control word above 16 bits", R"({"OperationType":"WriteControlWord","ControlWord":65536})",
        "", "ControlWord");
    row("negative control word", R"({"OperationType":"WriteControlWord","ControlWord":-1})", "",
        "ControlWord");
    row("control word with fraction", R"({"OperationType":"WriteControlWord","ControlWord":6.5})",
        "", "ControlWord");
    row("control word as string", R"({"OperationType":"WriteControlWord","ControlWord":"15"})", "",
        "ControlWord");
    row("move, default", R"({"OperationType":"MotorMove"})", "createMotorMoveOperation(0)");
    row("move", R"({"OperationType":"MotorMove","Steps":-1000})",
        "createMotorMoveOperation(-1000)");
    row("move, lowest steps", R"({"OperationType":"MotorMove","Steps":-2147483648})",
        "createMotorMoveOperation(-2147483648)");
    row("move, highest steps", R"({"OperationType":"MotorMove","Steps":2147483647})",
        "createMotorMoveOperation(2147483647)");
    row("move, steps with fraction", R"({"OperationType":"MotorMove","Steps":2.7})", "", "Steps");
    row("move, steps beyond 32 bits", R"({"OperationType":"MotorMove","Steps":3e9})", "", "Steps");
    row("move, steps below 32 bits", R"({"OperationType":"MotorMove","Steps":-2147483649})", "",
        "Steps");
    row("move, steps as string", R"({"OperationType":"MotorMove","Steps":"500"})", "", "Steps",
        R"("500")");
    row("move, steps as array", R"({"OperationType":"MotorMove","Steps":[]})", "", "Steps", "[]");
    row("goto, default", R"({"OperationType":"MotorGoto"})", "createMotorGotoOperation(0)");
    row("goto", R"({"OperationType":"MotorGoto","Pos":5000})", "createMotorGotoOperation(5000)");
    row("goto, lowest position", R"({"OperationType":"MotorGoto","Pos":-2147483648})",
        "createMotorGotoOperation(-2147483648)");
    row("goto, position beyond 32 bits", R"({"OperationType":"MotorGoto","Pos":3000000000})", "",
        "Pos");
    row("goto, position 2^31", R"({"OperationType":"MotorGoto","Pos":2147483648})", "", "Pos");
    row("goto, position with fraction", R"({"OperationType":"MotorGoto","Pos":-0.5})", "", "Pos",
        "-0.5");
    row("goto, position as string", R"({"OperationType":"MotorGoto","Pos":"3000"})", "", "Pos",
        R"("3000")");
    row("goto, position true", R"({"OperationType":"MotorGoto","Pos":true})", "", "Pos", "true");
    row("go home", R"({"OperationType":"MotorGohome"})", "createMotorGohomeOperation()");
    row("motion state", R"({"OperationType":"QueryMotionState"})",
        "createQueryMotionStateOperation()");
    row("wait, defaults", R"({"OperationType":"WaitForMotionStoped"})",
        "createWaitForMotionStoped(100,2000)");
    row("wait", R"({"OperationType":"WaitForMotionStoped","QueryIntervalMS":50,"TimeoutMS":8000})",
        "createWaitForMotionStoped(50,8000)");
    row("wait, limits",
        R"({"OperationType":"WaitForMotionStoped","QueryIntervalMS":0,"TimeoutMS":2147483647})",
        "createWaitForMotionStoped(0,2147483647)");
    row("wait, negative interval",
        R"({"OperationType":"WaitForMotionStoped","QueryIntervalMS":-1})", "", "QueryIntervalMS");
    row("wait, interval with fraction",
        R"({"OperationType":"WaitForMotionStoped","QueryIntervalMS":2.5})", "", "QueryIntervalMS");
    row("wait, timeout beyond int", R"({"OperationType":"WaitForMotionStoped","TimeoutMS":1e10})",
        "", "TimeoutMS");
    row("wait, interval as string",
        R"({"OperationType":"WaitForMotionStoped","QueryIntervalMS":"50"})", "", "QueryIntervalMS");
    row("wait, timeout null", R"({"OperationType":"WaitForMotionStoped","TimeoutMS":null})", "",
        "TimeoutMS");
    // Keys the type does not use are not read.
    row("go home, unused key as string", R"({"OperationType":"MotorGohome","Steps":"5"})",
        "createMotorGohomeOperation()");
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
    QFETCH(QString, refusedKey);
    QFETCH(QString, shown);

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
    verifyRefusalLog(parse(json).value(QStringLiteral("OperationType")).toString(), refusedKey,
                     shown);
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
    QTest::addColumn<QString>("call"); // empty: null and no create call
    QTest::addColumn<QString>("refusedKey"); // the key named in the log; empty: nothing logged
    QTest::addColumn<QString>("shown"); // the refused value as the log shows it; empty: any

    const auto row = [](const char *name, const char *json, const char *call,
                        const char *refusedKey = "", const char *shown = "") {
        QTest::newRow(name) << QByteArray(json) << QString::fromLatin1(call)
                            << QString::fromLatin1(refusedKey) << QString::fromUtf8(shown);
    };
    row("move prepare", R"({"ActionType":"MovePrepare","Steps":-20})",
        "createSyncMovePrepareAction(-20)");
    row("move prepare, default steps", R"({"ActionType":"MovePrepare"})",
        "createSyncMovePrepareAction(0)");
    row("move prepare, lowest steps", R"({"ActionType":"MovePrepare","Steps":-2147483648})",
        "createSyncMovePrepareAction(-2147483648)");
    row("move prepare, steps with fraction", R"({"ActionType":"MovePrepare","Steps":2.7})", "",
        "Steps");
    row("move prepare, steps beyond 32 bits", R"({"ActionType":"MovePrepare","Steps":3e9})", "",
        "Steps");
    row("move prepare, steps as string", R"({"ActionType":"MovePrepare","Steps":"500"})", "",
        "Steps", R"("500")");
    row("move prepare, steps null", R"({"ActionType":"MovePrepare","Steps":null})", "", "Steps",
        "null");
    row("move start", R"({"ActionType":"MoveStart"})", "createSyncMoveStartAction()");
    row("goto prepare, default position", R"({"ActionType":"GotoPrepare"})",
        "createSyncGotoPrepareAction(0)");
    row("goto prepare", R"({"ActionType":"GotoPrepare","Pos":300})",
        "createSyncGotoPrepareAction(300)");
    row("goto prepare, highest position", R"({"ActionType":"GotoPrepare","Pos":2147483647})",
        "createSyncGotoPrepareAction(2147483647)");
    row("goto prepare, position beyond 32 bits", R"({"ActionType":"GotoPrepare","Pos":3000000000})",
        "", "Pos");
    row("goto prepare, position with fraction", R"({"ActionType":"GotoPrepare","Pos":-0.5})", "",
        "Pos");
    row("goto prepare, Pos as string", R"({"ActionType":"GotoPrepare","Pos":"3000"})", "", "Pos",
        R"("3000")");
    row("goto prepare, Pos false", R"({"ActionType":"GotoPrepare","Pos":false})", "", "Pos",
        "false");
    row("goto prepare, Pos as object", R"({"ActionType":"GotoPrepare","Pos":{}})", "", "Pos", "{}");
    row("goto start", R"({"ActionType":"GotoStart"})", "createSyncGotoStartAction()");
    row("no ActionType", R"({"Steps":5})", "");
    row("unknown ActionType", R"({"ActionType":"Goto"})", "");
    row("ActionType not a string", R"({"ActionType":1})", "");
}

void tst_OperationFactory::createSyncAction()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, call);
    QFETCH(QString, refusedKey);
    QFETCH(QString, shown);

    StubSyncActionFactory factory;
    QObject parent;
    AbstractSyncAction *action = factory.createSyncAction(parse(json), &parent);
    QCOMPARE(action != nullptr, !call.isEmpty());
    QCOMPARE(factory.calls, call.isEmpty() ? QStringList() : QStringList{call});
    if (action)
        QCOMPARE(action->parent(), &parent);
    else
        QVERIFY(parent.children().isEmpty());
    verifyRefusalLog(parse(json).value(QStringLiteral("ActionType")).toString(), refusedKey, shown);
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

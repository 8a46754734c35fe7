#include "synccontrolthread.h"
#include "syncmotor.h"
#include "syncmotorgroup.h"
#include "syncactions.h"
#include "syncstep.h"

#include <QJsonArray>
#include <QtTest>

namespace {

QString projectPath(const QString &file)
{
    if (file.startsWith(QLatin1String("examples/")))
        return QStringLiteral(KB_EXAMPLES_DIR "/lockstep/") + file.mid(9);
    return QStringLiteral(KB_LOCKSTEP_PROJECTS_DIR "/") + file;
}

// "addr(name):steps/prepares" per motor, in address order.
QString describe(const SyncMotorGroup *group)
{
    QStringList motors;
    for (const SyncMotor *motor : group->getMotors())
        motors << QStringLiteral("%1(%2):%3/%4")
                          .arg(motor->getAddr())
                          .arg(motor->getName())
                          .arg(motor->getSteps().size())
                          .arg(motor->getPrepareOperations().size());
    return motors.join(QLatin1Char(' '));
}

// "type target moveSteps" per step of a motor.
QString targets(const SyncMotor *motor)
{
    QStringList steps;
    for (const SyncStep *step : motor->getSteps())
        steps << QStringLiteral("%1:%2/%3")
                         .arg(step->getType())
                         .arg(step->getTargetPos())
                         .arg(step->getMoveSteps());
    return steps.join(QLatin1Char(' '));
}

} // namespace

class tst_SyncMotorGroup : public QObject
{
    Q_OBJECT
private slots:
    void loadProject_data();
    void loadProject();
    void loadingReplacesTheModel();
    void stepEntryDefaults();
    void stepValues_data();
    void stepValues();
    void targetRule_data();
    void targetRule();
    void forwardingOnlyWhileTheThreadRuns();
};

void tst_SyncMotorGroup::loadProject_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("motors");

    const QString unequal = QStringLiteral("部分电机没有配置的同步步骤或者配置的同步步骤数量不同");
    QTest::newRow("example project") << "examples/LockstepProject.json" << true << QStringList()
                                     << "3(3号电机):2/1 5(5号电机):2/1";
    QTest::newRow("example without motors")
            << "examples/InvalidNoMotors.json" << false << QStringList{"没有配置任何电机"} << "";
    QTest::newRow("example with unequal steps")
            << "examples/InvalidUnequalSteps.json" << false << QStringList{unequal}
            << "3(3号电机):2/1 5(5号电机):1/1";
    QTest::newRow("example with Move beside Goto")
            << "examples/InvalidMoveGotoConflict.json" << false
            << QStringList{"第0步中配置的动作类型冲突(不能同时出现Move和Goto)"}
            << "3(3号电机):2/1 5(5号电机):2/1";
    // Two editor columns that hold one address: their cells would all go to
    // one motor, which would run them as one longer cycle.
    QTest::newRow("one address in two columns")
            << "duplicate-address-two-columns.json" << false
            << QStringList{"配置文件中有多个电机使用地址3"} << "3(3号电机):4/2";
    QTest::newRow("one address in two columns beside another motor")
            << "duplicate-address.json" << false << QStringList{"配置文件中有多个电机使用地址3"}
            << "3(3号电机):2/2 5(5号电机):1/1";
    QTest::newRow("an address listed twice in one entry counts once")
            << "address-listed-twice.json" << true << QStringList()
            << "3(3号电机):1/1 5(5号电机):1/1";
    // "None" and an entry without a type name no operation; the others would
    // leave their motor unprepared.
    QTest::newRow("prepare entries that build no operation")
            << "prepare-not-built.json" << false
            << QStringList{"3号电机第3个准备操作\"WriteMotorParam\"无效，无法创建",
                           "5号电机第3个准备操作\"MotorFly\"无效，无法创建"}
            << "3(3号电机):1/0 5(5号电机):1/1";
    QTest::newRow("unknown address and unusable parts are ignored")
            << "unknown-address.json" << true << QStringList() << "3(3号电机):1/0";
    QTest::newRow("non-object elements and entries without their keys are skipped")
            << "non-object-element.json" << true << QStringList() << "3(3号电机):1/0";
    QTest::newRow("Move without MoveSteps gives no step")
            << "move-without-movesteps.json" << false << QStringList{unequal}
            << "3(3号电机):0/0 5(5号电机):1/0";
    QTest::newRow("MotorAddrs as a number names no motor")
            << "motoraddrs-number.json" << false << QStringList{unequal}
            << "3(3号电机):0/0 5(5号电机):1/0";
    QTest::newRow("no steps at all")
            << "no-steps.json" << false << QStringList{unequal} << "3(3号电机):0/0";
    QTest::newRow("addresses outside 1..247 are skipped with a warning")
            << "address-out-of-range.json" << true
            << QStringList{"电机地址0无效(有效范围1-247)，已忽略",
                           "电机地址248无效(有效范围1-247)，已忽略",
                           "电机地址256无效(有效范围1-247)，已忽略"}
            << "247(247号电机):1/0";
    QTest::newRow("None beside Move is no conflict")
            << "none-beside-move.json" << true << QStringList() << "3(3号电机):1/0 5(5号电机):1/0";
    QTest::newRow("missing section") << "missing-section.json" << false << QStringList() << "";
    QTest::newRow("section that is no array")
            << "sections-not-arrays.json" << false << QStringList() << "";
    QTest::newRow("top level that is no object")
            << "top-level-array.json" << false << QStringList() << "";
    QTest::newRow("no such file") << "does-not-exist.json" << false << QStringList() << "";
}

void tst_SyncMotorGroup::loadProject()
{
    QFETCH(QString, file);
    QFETCH(bool, loads);
    QFETCH(QStringList, messages);
    QFETCH(QString, motors);

    SyncControlThread thread;
    QStringList logged;
    connect(&thread, &SyncControlThread::newLog, this,
            [&](const QString &, const QString &text) { logged << text; });
    QCOMPARE(thread.loadConfigFile(projectPath(file)), loads);
    QCOMPARE(logged, messages);
    QCOMPARE(describe(thread.getGroup()), motors);
    // checkConfig alone says the same again.
    logged.clear();
    if (!motors.isEmpty()) {
        QCOMPARE(thread.getGroup()->checkConfig(), loads);
        QCOMPARE(logged.isEmpty(), loads);
    }
}

void tst_SyncMotorGroup::loadingReplacesTheModel()
{
    SyncControlThread thread;
    QVERIFY(thread.loadConfigFile(projectPath("examples/LockstepProject.json")));
    QCOMPARE(thread.getGroup()->getName(), QStringLiteral("电机同步组"));
    QCOMPARE(thread.getGroup()->getStepCount(), 2);
    QVERIFY(!thread.loadConfigFile(projectPath("missing-section.json")));
    QCOMPARE(describe(thread.getGroup()), QString());
    QCOMPARE(thread.getGroup()->getStepCount(), 0);
    QVERIFY(thread.loadConfigFile(projectPath("unknown-address.json")));
    QCOMPARE(thread.getGroup()->getName(), QStringLiteral("未知地址"));
    QCOMPARE(thread.getGroup()->getStepType(0), int(SyncStep::Goto));
}

void tst_SyncMotorGroup::stepEntryDefaults()
{
    SyncControlThread thread;
    QVERIFY(thread.loadConfigFile(projectPath("target-rule.json")));
    const SyncMotor *motor = thread.getGroup()->getMotor(3);
    QVERIFY(motor);
    const SyncStep *move = motor->getSteps().at(0);
    QCOMPARE(move->getName(), QString());
    QCOMPARE(move->getAllowableError(), 10);
    QCOMPARE(move->getTimeoutMS(), 2000);
    // A move and a goto carry one prepare action (no start action: the
    // broadcast starts them); a step without motion has none, only its checker.
    QCOMPARE(move->getActions().size(), 1);
    QVERIFY(move->getChecker());
    QCOMPARE(move->getChecker()->getMotorAddr(), 3);
    QCOMPARE(move->getActions().at(0)->getMotorAddr(), 3);
    const SyncStep *none = motor->getSteps().at(2);
    QCOMPARE(none->getActions().size(), 0);
    // Where no motor moves, nothing is written.
    QVERIFY(!none->getNeutralAction());

    // A motor that stays still while another moves gets the block that
    // keeps it still; so does the moving one, for when it has failed.
    QVERIFY(thread.loadConfigFile(projectPath("none-beside-move.json")));
    for (int nAddr : {3, 5}) {
        const SyncStep *step = thread.getGroup()->getMotor(nAddr)->getSteps().at(0);
        QVERIFY(step->getNeutralAction());
        QCOMPARE(step->getNeutralAction()->getMotorAddr(), nAddr);
    }
}

void tst_SyncMotorGroup::stepValues_data()
{
    QTest::addColumn<QString>("stepType");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value"); // undefined: the key is missing
    QTest::addColumn<int>("read"); // the value the step holds when accepted
    QTest::addColumn<QString>("refusal"); // empty: accepted

    struct Key
    {
        const char *name;
        const char *stepType;
        int nDefault; // -1: the key is required by its step type
    };
    const Key keys[] = {{"MoveSteps", "Move", -1},
                        {"TargetPos", "Goto", -1},
                        {"AllowableError", "Move", 10},
                        {"TimeoutMS", "Goto", 2000}};
    struct Refused
    {
        const char *row;
        QJsonValue value;
        const char *text;
    };
    const Refused refused[] = {{"3000000000", 3000000000.0, "3000000000"},
                               {"-2147483649", -2147483649.0, "-2147483649"},
                               {"string", QStringLiteral("3000"), "\"3000\""},
                               {"fraction", 2.5, "2.5"},
                               {"true", true, "true"},
                               {"null", QJsonValue(), "null"}};
    for (const Key &key : keys) {
        for (const Refused &value : refused)
            QTest::addRow("%s %s", key.name, value.row)
                    << key.stepType << key.name << value.value << 0
                    << QStringLiteral("5号电机第2步的%1值%2无效(应为-2147483648~2147483647的整数)")
                               .arg(QLatin1String(key.name), QLatin1String(value.text));
        QTest::addRow("%s largest", key.name)
                << key.stepType << key.name << QJsonValue(2147483647) << 2147483647 << QString();
        QTest::addRow("%s smallest", key.name)
                << key.stepType << key.name << QJsonValue(-2147483647 - 1) << (-2147483647 - 1)
                << QString();
        QTest::addRow("%s zero", key.name)
                << key.stepType << key.name << QJsonValue(0) << 0 << QString();
        if (key.nDefault >= 0)
            QTest::addRow("%s missing", key.name)
                    << key.stepType << key.name << QJsonValue(QJsonValue::Undefined) << key.nDefault
                    << QString();
    }
}

// Step 2 of motor 5 carries the value under test, the other steps plain
// values of their own: a refused value refuses the project, now and at every
// later check, and names motor, step and key.
void tst_SyncMotorGroup::stepValues()
{
    QFETCH(QString, stepType);
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(int, read);
    QFETCH(QString, refusal);

    QJsonObject step{{"MotorAddrs", "5"}, {"StepType", stepType}, {"MoveSteps", 7},
                     {"TargetPos", 8},    {"AllowableError", 9},  {"TimeoutMS", 1000}};
    step.remove(key);
    if (!value.isUndefined())
        step.insert(key, value);
    const QJsonObject project{
            {"MotorList", QJsonArray{QJsonObject{{"Addr", 3}}, QJsonObject{{"Addr", 5}}}},
            {"PrepareOperations", QJsonArray()},
            {"SyncSteps",
             QJsonArray{QJsonObject{{"MotorAddrs", "3,5"}, {"StepType", "None"}},
                        QJsonObject{{"MotorAddrs", "3"},
                                    {"StepType", stepType},
                                    {"MoveSteps", 1},
                                    {"TargetPos", 1}},
                        step}}};

    SyncControlThread thread;
    SyncMotorGroup *group = thread.getGroup();
    QStringList logged;
    connect(group, &SyncMotorGroup::newLog, this,
            [&](const QString &, const QString &text) { logged << text; });
    QCOMPARE(group->loadFromJson(project), refusal.isEmpty());
    QCOMPARE(logged, refusal.isEmpty() ? QStringList() : QStringList{refusal});
    logged.clear();
    QCOMPARE(group->checkConfig(), refusal.isEmpty());
    QCOMPARE(logged, refusal.isEmpty() ? QStringList() : QStringList{refusal});
    if (!refusal.isEmpty())
        return;
    const SyncStep *loaded = group->getMotor(5)->getSteps().at(1);
    const int held[] = {loaded->getMoveSteps(), loaded->getTargetPos(), loaded->getAllowableError(),
                        loaded->getTimeoutMS()};
    const QStringList names{"MoveSteps", "TargetPos", "AllowableError", "TimeoutMS"};
    const int others[] = {7, 8, 9, 1000};
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(held[i], names.at(i) == key ? read : others[i]);
    // The value reaches the drive as the prepare action's value.
    const int sent = stepType == QLatin1String("Move") ? held[0] : held[1];
    QCOMPARE(loaded->getActions().size(), 1);
    if (auto *move = qobject_cast<SyncMovePrepareAction *>(loaded->getActions().at(0)))
        QCOMPARE(move->getSteps(), sent);
    else
        QCOMPARE(qobject_cast<SyncGotoPrepareAction *>(loaded->getActions().at(0))->getPosition(),
                 sent);
}

void tst_SyncMotorGroup::targetRule_data()
{
    QTest::addColumn<int>("cycles");
    QTest::addColumn<QString>("expected");
    // Start at 100: Move 50, Goto 0, None, Move -20.
    QTest::newRow("first cycle") << 0 << "1:150/50 2:0/-150 0:0/0 1:-20/-20";
    // The next cycle starts where the last step ended (-20).
    QTest::newRow("second cycle") << 1 << "1:30/50 2:0/-30 0:0/0 1:-20/-20";
    QTest::newRow("third cycle") << 2 << "1:30/50 2:0/-30 0:0/0 1:-20/-20";
}

void tst_SyncMotorGroup::targetRule()
{
    QFETCH(int, cycles);
    QFETCH(QString, expected);

    SyncControlThread thread;
    QVERIFY(thread.loadConfigFile(projectPath("target-rule.json")));
    SyncMotorGroup *group = thread.getGroup();
    SyncMotor *motor = group->getMotor(3);
    motor->initTargetPos(100);
    group->restartSteps();
    for (int i = 0; i < cycles * group->getStepCount(); ++i)
        group->nextStep();
    QCOMPARE(group->getCurrentStep(), 0);
    QCOMPARE(targets(motor), expected);
}

void tst_SyncMotorGroup::forwardingOnlyWhileTheThreadRuns()
{
    SyncControlThread thread;
    QVERIFY(thread.loadConfigFile(projectPath("examples/LockstepProject.json")));
    QVERIFY(!thread.ParseDatas(QByteArray::fromHex("0304020000")));
}

QTEST_MAIN(tst_SyncMotorGroup)
#include "tst_syncmotorgroup.moc"

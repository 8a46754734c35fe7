#include "synccontrolthread.h"
#include "syncmotor.h"
#include "syncmotorgroup.h"
#include "syncactions.h"
#include "syncstep.h"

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
    QTest::newRow("duplicate address: the first entry wins, listed twice counts once")
            << "duplicate-address.json" << true << QStringList() << "3(first):1/1 5(5号电机):1/1";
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

/*
 * Drives SyncControlThread and its SyncMotorGroup under Qt Test. Projects come either from JSON
 * files found through projectPath or from QJsonObjects built in place. Each test checks the log
 * text emitted through newLog, the motors and steps that were built, and what a later checkConfig
 * reports. Data-driven slots pair a _data function, which fills rows with expected refusal
 * messages, with a body that builds one project per row. describe and targets flatten the loaded
 * model into strings, so one QCOMPARE checks many fields at once.
 */
#include "synccontrolthread.h"
#include "syncmotor.h"
#include "syncmotorgroup.h"
#include "syncactions.h"
#include "syncstep.h"
#include "genericoperations.h"

#include "lockstepcells.h"

#include <QJsonArray>
#include <QtTest>

namespace {

// Maps a project name to its path. A name starting with "examples/" drops that 9-character prefix
// through mid(9) and is looked up under KB_EXAMPLES_DIR/lockstep/, so
// "examples/LockstepProject.json" becomes KB_EXAMPLES_DIR/lockstep/LockstepProject.json. Every
// other name sits under KB_LOCKSTEP_PROJECTS_DIR. Both macros are pasted into string literals, so
// they must expand to string literals.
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
    // Motors come in getMotors' iteration order. An empty group gives an empty string, which the
    // data rows use for a project that built nothing.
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
    // The step type prints as its integer value, so a Move reads 1, a Goto 2 and a None 0 in the
    // expected strings of targetRule_data.
    for (const SyncStep *step : motor->getSteps())
        steps << QStringLiteral("%1:%2/%3")
                         .arg(step->getType())
                         .arg(step->getTargetPos())
                         .arg(step->getMoveSteps());
    return steps.join(QLatin1Char(' '));
}

// Loads project into group: refused with exactly refusal, or accepted
// without a word when refusal is empty; checkConfig then says the same again.
void loadAndCheck(SyncMotorGroup *group, const QJsonObject &project, const QString &refusal)
{
    // Only the text argument of newLog is kept; the first argument is ignored.
    QStringList logged;
    const QMetaObject::Connection log =
            QObject::connect(group, &SyncMotorGroup::newLog,
                             [&](const QString &, const QString &text) { logged << text; });
    // A refusal must be logged as exactly one message, once by the load and once more by
    // checkConfig.
    const QStringList expected = refusal.isEmpty() ? QStringList() : QStringList{refusal};
    const bool loaded = group->loadFromJson(project);
    // The load's messages are copied out and the list cleared, so checkConfig's messages are
    // compared on their own and a message repeated by both is not counted twice.
    const QStringList loadLog = logged;
    logged.clear();
    const bool checked = group->checkConfig();
    // This disconnect comes before any QCOMPARE because a failing QCOMPARE returns from this
    // helper at once. Without it, the lambda would stay connected to the group while holding a
    // reference to a local list that no longer exists.
    QObject::disconnect(log);
    // A failure here only returns from the helper, which is why callers test
    // QTest::currentTestFailed before going on.
    QCOMPARE(loaded, refusal.isEmpty());
    QCOMPARE(loadLog, expected);
    QCOMPARE(checked, refusal.isEmpty());
    QCOMPARE(logged, expected);
}

} // namespace

// QTest runs each private slot as one test. A slot ending in _data fills the rows that its
// namesake then runs once per row.
class tst_SyncMotorGroup : public QObject
{
    Q_OBJECT
private slots:
    void loadProject_data();
    void loadProject();
    void loadingReplacesTheModel();
    void stepEntryDefaults();
    void motorAddress_data();
    void motorAddress();
    void stepValues_data();
    void stepValues();
    void prepareValues_data();
    void prepareValues();
    void targetRule_data();
    void targetRule();
    void forwardingOnlyWhileTheThreadRuns();
};

// Each row names a project file, whether loadConfigFile succeeds, every message logged during the
// load in order, and describe's string for what the group holds afterwards. Refused projects still
// keep the motors built from them, and an empty motors string marks a project from which nothing
// was built.
void tst_SyncMotorGroup::loadProject_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("motors");

    // Shared text for rows whose motors end with differing step counts or with no steps at all;
    // the MotorAddrs-as-number and no-steps rows reach it too.
    const QString unequal = QStringLiteral("部分电机没有配置的同步步骤或者配置的同步步骤数量不同");
    QTest::newRow("example project") << "examples/LockstepProject.json" << true << QStringList()
                                     << "3(3号电机):2/1 5(5号电机):2/1";
    QTest::newRow("example without motors")
            << "examples/InvalidNoMotors.json" << false << QStringList{"没有配置任何电机"} << "";
    // Motor 5 ends with one step against motor 3's two, and the load refuses the project while
    // keeping both motors.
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
    // One entry that lists the same address twice gives that motor one step, not two, so the
    // project loads.
    QTest::newRow("an address listed twice in one entry counts once")
            << "address-listed-twice.json" << true << QStringList()
            << "3(3号电机):1/1 5(5号电机):1/1";
    // "None" and an entry without a type name no operation; the others would
    // leave their motor unprepared.
    QTest::newRow("prepare entries that build no operation")
            << "prepare-not-built.json" << false
            << QStringList{"3号电机第3个准备操作\"WriteMotorParam\"的ParamVal值70000无效"
                           "(应为-32768~65535的整数)",
                           "5号电机第3个准备操作\"MotorFly\"无效，无法创建"}
            << "3(3号电机):1/0 5(5号电机):1/1";
    // Accepted although the file names an address that no motor has; only motor 3 is built, with
    // one step and no prepare operation.
    QTest::newRow("unknown address and unusable parts are ignored")
            << "unknown-address.json" << true << QStringList() << "3(3号电机):1/0";
    // A motor that is listed but has no address, and a step that names no
    // type, would leave the run without that motor or that step.
    QTest::newRow("motors without an address and a step without a type are refused")
            << "non-object-element.json" << false
            << QStringList{"配置文件中第1个电机7无效(应为含Addr的对象)",
                           "配置文件中第2个电机\"3\"无效(应为含Addr的对象)",
                           "配置文件中第3个电机缺少Addr值", "3号电机第1步缺少StepType值"}
            << "3(3号电机):1/0";
    QTest::newRow("entries that name no motor are skipped")
            << "entries-naming-no-motor.json" << true << QStringList() << "3(3号电机):1/0";
    // The step that the message names is not among motor 3's steps afterwards, which leaves it
    // with none.
    QTest::newRow("Move without MoveSteps is refused")
            << "move-without-movesteps.json" << false << QStringList{"3号电机第1步缺少MoveSteps值"}
            << "3(3号电机):0/0 5(5号电机):1/0";
    // Left out, the step would make motor 3's step count match motor 5's,
    // and its Goto would run beside motor 5's Goto one step early.
    QTest::newRow("a step without its value among equal counts is refused")
            << "step-without-value.json" << false << QStringList{"3号电机第2步缺少MoveSteps值"}
            << "3(3号电机):2/0 5(5号电机):2/0";
    // A MotorAddrs number rather than a string assigns the step to no motor. That leaves motor 3
    // without steps, and the only message is the unequal-count one.
    QTest::newRow("MotorAddrs as a number names no motor")
            << "motoraddrs-number.json" << false << QStringList{unequal}
            << "3(3号电机):0/0 5(5号电机):1/0";
    // A lone motor with no steps draws the same message as motors whose counts differ.
    QTest::newRow("no steps at all")
            << "no-steps.json" << false << QStringList{unequal} << "3(3号电机):0/0";
    // Run without them, the group would move the other motors alone.
    QTest::newRow("addresses outside 1..247 are refused")
            << "address-out-of-range.json" << false
            << QStringList{"配置文件中第1个电机的地址0无效(应为1-247的整数)",
                           "配置文件中第2个电机的地址248无效(应为1-247的整数)",
                           "配置文件中第3个电机的地址256无效(应为1-247的整数)"}
            << "247(247号电机):1/0";
    QTest::newRow("an address that is a string is refused")
            << "address-a-string.json" << false
            << QStringList{"配置文件中第1个电机的地址\"3\"无效(应为1-247的整数)"}
            << "5(5号电机):1/0";
    // A motor that does nothing while another moves is not a Move/Goto conflict.
    QTest::newRow("None beside Move is no conflict")
            << "none-beside-move.json" << true << QStringList() << "3(3号电机):1/0 5(5号电机):1/0";
    // These four rows fail without logging a message and leave the group empty, which is why
    // loadProject skips its checkConfig step for them.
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
    // Collects only the message text from each newLog the thread emits.
    connect(&thread, &SyncControlThread::newLog, this,
            [&](const QString &, const QString &text) { logged << text; });
    QCOMPARE(thread.loadConfigFile(projectPath(file)), loads);
    QCOMPARE(logged, messages);
    QCOMPARE(describe(thread.getGroup()), motors);
    // checkConfig alone says the same again.
    logged.clear();
    // Skipped when nothing was built. Otherwise a loaded project must pass again without a word,
    // and a refused one must fail and log at least one message.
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
    // missing-section.json builds nothing, yet the group built from the example is emptied: a
    // failed load does not leave the previous project in place.
    QVERIFY(!thread.loadConfigFile(projectPath("missing-section.json")));
    QCOMPARE(describe(thread.getGroup()), QString());
    QCOMPARE(thread.getGroup()->getStepCount(), 0);
    // A good load after that gives the group the new project's name and step types.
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
    // The values read back, 10 and 2000 with an empty name, match the defaults that
    // stepValues_data lists for a missing AllowableError or TimeoutMS.
    QCOMPARE(move->getAllowableError(), 10);
    QCOMPARE(move->getTimeoutMS(), 2000);
    // A move and a goto carry one prepare action (no start action: the
    // broadcast starts them); a step without motion has none, only its checker.
    QCOMPARE(move->getActions().size(), 1);
    QVERIFY(move->getChecker());
    // Both the checker and the action are addressed to the motor that owns the step.
    QCOMPARE(move->getChecker()->getMotorAddr(), 3);
    QCOMPARE(move->getActions().at(0)->getMotorAddr(), 3);
    // Index 2 is the None step of target-rule.json, the third entry with type 0 in
    // targetRule_data's expected strings.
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

void tst_SyncMotorGroup::motorAddress_data()
{
    // Each row pairs a value for the second motor's Addr with the one refusal message expected;
    // the accepted rows are the two ends of 1..247.
    QTest::addColumn<QJsonValue>("addr"); // undefined: the key is missing
    QTest::addColumn<QString>("refusal"); // empty: accepted

    QTest::newRow("1") << QJsonValue(1) << QString();
    QTest::newRow("247") << QJsonValue(247) << QString();
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined)
                             << QStringLiteral("配置文件中第2个电机缺少Addr值");
    // Each refused value is spliced into one message template as its JSON text. So text is how the
    // load must print that value: a string keeps its quotes and 1e300 prints as 1e+300.
    const struct
    {
        const char *row;
        QJsonValue value;
        const char *text;
    } refused[] = {{"0", 0, "0"},
                   {"negative", -3, "-3"},
                   {"248", 248, "248"},
                   {"300", 300, "300"},
                   {"fraction", 2.5, "2.5"},
                   {"string", QStringLiteral("3"), "\"3\""},
                   {"null", QJsonValue(), "null"},
                   {"true", true, "true"},
                   {"array", QJsonArray{3}, "[3]"},
                   {"object", QJsonObject{{"Addr", 3}}, "{\"Addr\":3}"},
                   // 2^32 + 3: cut to 32 bits it would be 3.
                   {"huge", 4294967299.0, "4294967299"},
                   {"beyond every integer", 1e300, "1e+300"}};
    for (const auto &value : refused)
        QTest::addRow("%s", value.row)
                << value.value
                << QStringLiteral("配置文件中第2个电机的地址%1无效(应为1-247的整数)")
                           .arg(QLatin1String(value.text));
}

// Motor 5 and a second motor whose "Addr" is under test, each with one step:
// an address that is none refuses the project, now and at every later check,
// rather than leave the motor out of the run.
void tst_SyncMotorGroup::motorAddress()
{
    QFETCH(QJsonValue, addr);
    QFETCH(QString, refusal);

    // The motor under test is the second MotorList entry, which is why every message names the
    // second motor.
    QJsonObject motor{{"Name", "motor"}};
    // An undefined value means Addr is left out altogether, which must be reported as missing
    // rather than as an invalid value.
    if (!addr.isUndefined())
        motor.insert("Addr", addr);
    // The single None step lists 1, 3, 5 and 247, so an accepted 1 or 247 gets the step as well
    // and both motors end with one step each. Address 3 names no motor here and is passed over
    // without a message.
    const QJsonObject project{
            {"MotorList", QJsonArray{QJsonObject{{"Addr", 5}}, motor}},
            {"PrepareOperations", QJsonArray()},
            {"SyncSteps",
             QJsonArray{QJsonObject{{"MotorAddrs", "1,3,5,247"}, {"StepType", "None"}}}}};

    SyncControlThread thread;
    SyncMotorGroup *group = thread.getGroup();
    loadAndCheck(group, project, refusal);
    // QCOMPARE inside loadAndCheck only returns from the helper, so a failure there must stop this
    // body here.
    if (QTest::currentTestFailed())
        return;
    // Accepted rows keep both motors in ascending address order: Addr 247 gives keys 5 and 247,
    // and Addr 1 gives 1 and 5. A refused motor is left out of getMotors, so only 5 remains.
    QCOMPARE(group->getMotors().keys(),
             refusal.isEmpty() ? (QList<int>{qMin(addr.toInt(), 5), qMax(addr.toInt(), 5)})
                               : QList<int>{5});
}

// Rows vary one key of motor 5's second step and give the value it must hold when accepted and the
// message expected when refused.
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
    // Each key is tested on a step type that uses it. Each target is tested on its own type, and
    // AllowableError and TimeoutMS on one type each.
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
    // 3000000000 lies above 2147483647 and -2147483649 is one below -2147483648, so both fall
    // outside int; the other values are not integral numbers.
    const Refused refused[] = {{"3000000000", 3000000000.0, "3000000000"},
                               {"-2147483649", -2147483649.0, "-2147483649"},
                               {"string", QStringLiteral("3000"), "\"3000\""},
                               {"fraction", 2.5, "2.5"},
                               {"true", true, "true"},
                               {"null", QJsonValue(), "null"}};
    // Refused rows hold 0 in read, which stepValues never uses because it returns after
    // loadAndCheck on any refusal.
    for (const Key &key : keys) {
        for (const Refused &value : refused)
            QTest::addRow("%s %s", key.name, value.row)
                    << key.stepType << key.name << value.value << 0
                    << QStringLiteral("5号电机第2步的%1值%2无效(应为-2147483648~2147483647的整数)")
                               .arg(QLatin1String(key.name), QLatin1String(value.text));
        QTest::addRow("%s largest", key.name)
                << key.stepType << key.name << QJsonValue(2147483647) << 2147483647 << QString();
        // -2147483647 - 1 spells the minimum without writing the literal 2147483648, which does
        // not fit an int.
        QTest::addRow("%s smallest", key.name)
                << key.stepType << key.name << QJsonValue(-2147483647 - 1) << (-2147483647 - 1)
                << QString();
        QTest::addRow("%s zero", key.name)
                << key.stepType << key.name << QJsonValue(0) << 0 << QString();
        // A key with a default is accepted when missing and reads back as that default; for
        // example, an absent TimeoutMS reads 2000.
        if (key.nDefault >= 0) {
            QTest::addRow("%s missing", key.name)
                    << key.stepType << key.name << QJsonValue(QJsonValue::Undefined) << key.nDefault
                    << QString();
            continue;
        }
        // The target of the step's own type has no default; the other type's
        // target is computed by the run and may be left out.
        QTest::addRow("%s missing", key.name)
                << key.stepType << key.name << QJsonValue(QJsonValue::Undefined) << 0
                << QStringLiteral("5号电机第2步缺少%1值").arg(QLatin1String(key.name));
        // Missing on the other type, the key reads 0: a Goto without MoveSteps holds MoveSteps 0,
        // and a Move without TargetPos holds TargetPos 0.
        QTest::addRow("%s missing beside the other type", key.name)
                << (QLatin1String(key.stepType) == QLatin1String("Move") ? "Goto" : "Move")
                << key.name << QJsonValue(QJsonValue::Undefined) << 0 << QString();
    }
    const struct
    {
        const char *row;
        QJsonValue value;
        const char *text;
    } stepTypes[] = {{"unknown", QStringLiteral("Jump"), "\"Jump\""},
                     {"in other letter case", QStringLiteral("move"), "\"move\""},
                     {"empty", QStringLiteral(""), "\"\""},
                     {"a number", 1, "1"},
                     {"null", QJsonValue(), "null"}};
    // The stepType column stays Move here. The StepType key is removed and replaced with the row's
    // value, so the second step carries only the bad type. Matching is case-sensitive, since the
    // lowercase move row is refused.
    for (const auto &type : stepTypes)
        QTest::addRow("StepType %s", type.row)
                << "Move"
                << "StepType" << type.value << 0
                << QStringLiteral(
                           "5号电机第2步的StepType值%1无效(应为\"None\"、\"Move\"或\"Goto\")")
                           .arg(QLatin1String(type.text));
    QTest::newRow("StepType missing") << "Move"
                                      << "StepType" << QJsonValue(QJsonValue::Undefined) << 0
                                      << QStringLiteral("5号电机第2步缺少StepType值");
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

    // Every key starts with a plain value of its own. The key under test is then removed and,
    // unless the row leaves it out, put back with the row's value.
    QJsonObject step{{"MotorAddrs", "5"}, {"StepType", stepType}, {"MoveSteps", 7},
                     {"TargetPos", 8},    {"AllowableError", 9},  {"TimeoutMS", 1000}};
    step.remove(key);
    if (!value.isUndefined())
        step.insert(key, value);
    // The tested step is motor 5's second, after the shared None step, which is why the messages
    // name step 2 and the body reads getSteps().at(1). Motor 3 gets a second step of the same
    // type, so the step counts stay equal and only the value under test can refuse the project.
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
    loadAndCheck(group, project, refusal);
    // Refused rows end here; there is no step to read back.
    if (QTest::currentTestFailed() || !refusal.isEmpty())
        return;
    const SyncStep *loaded = group->getMotor(5)->getSteps().at(1);
    // The four getters are read in the same order as names and others, so index i pairs a getter
    // with its key and its plain value.
    const int held[] = {loaded->getMoveSteps(), loaded->getTargetPos(), loaded->getAllowableError(),
                        loaded->getTimeoutMS()};
    const QStringList names{"MoveSteps", "TargetPos", "AllowableError", "TimeoutMS"};
    const int others[] = {7, 8, 9, 1000};
    // Only the key under test may differ from its plain value. For a missing TimeoutMS the row
    // reads 2000, while MoveSteps, TargetPos and AllowableError stay 7, 8 and 9.
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(held[i], names.at(i) == key ? read : others[i]);
    // The value reaches the drive as the prepare action's value.
    const int sent = stepType == QLatin1String("Move") ? held[0] : held[1];
    QCOMPARE(loaded->getActions().size(), 1);
    // The single action is checked as a Move prepare action first, and otherwise as a Goto prepare
    // action.
    if (auto *move = qobject_cast<SyncMovePrepareAction *>(loaded->getActions().at(0)))
        QCOMPARE(move->getSteps(), sent);
    else
        QCOMPARE(qobject_cast<SyncGotoPrepareAction *>(loaded->getActions().at(0))->getPosition(),
                 sent);
}

void tst_SyncMotorGroup::prepareValues_data()
{
    QTest::addColumn<QJsonObject>("entry"); // the prepare entry of motor 5
    QTest::addColumn<QString>("refusal"); // empty: accepted

    // A parameter value must fit its width, read signed or unsigned:
    // 1 byte -128..255, 2 bytes -32768..65535, 3 bytes -8388608..16777215,
    // 4 bytes the signed 32-bit range.
    const struct
    {
        int nBytes;
        double value;
        const char *range; // empty: fits
    } params[] = {{1, 255, ""},
                  {1, -128, ""},
                  {1, 256, "-128~255"},
                  {1, -129, "-128~255"},
                  {2, 65535, ""},
                  {2, -32768, ""},
                  {2, 65536, "-32768~65535"},
                  {2, 70000, "-32768~65535"},
                  {2, -32769, "-32768~65535"},
                  {3, 16777215, ""},
                  {3, -8388608, ""},
                  {3, 16777216, "-8388608~16777215"},
                  {4, 2147483647, ""},
                  {4, -2147483648.0, ""},
                  {4, 2147483648.0, "-2147483648~2147483647"}};
    // Rows are named by width and value, and a refused value is printed as a whole number through
    // qint64. For example, width 2 with 70000 expects the message to carry 70000 and the range
    // -32768~65535.
    for (const auto &param : params)
        QTest::addRow("%d bytes, %.0f", param.nBytes, param.value)
                << QJsonObject{{"OperationType", "WriteMotorParam"},
                               {"ParamId", 300},
                               {"ParamBytes", param.nBytes},
                               {"ParamVal", param.value}}
                << (*param.range ? QStringLiteral("5号电机第1个准备操作\"WriteMotorParam\"的"
                                                  "ParamVal值%1无效(应为%2的整数)")
                                           .arg(qint64(param.value))
                                           .arg(QLatin1String(param.range))
                                 : QString());

    // The prefix names motor 5's first prepare entry; the SaveAsZero entry belongs to motor 3 and
    // does not count for motor 5.
    const QString where = QStringLiteral("5号电机第1个准备操作");
    // Accepted although 70000 is outside the two-byte range, so a missing ParamBytes is not
    // checked against the two-byte limit.
    QTest::newRow("width missing: 4 bytes")
            << jsonObject(R"({"OperationType": "WriteMotorParam", "ParamId": 16,
                              "ParamVal": 70000})")
            << QString();
    QTest::newRow("width 8") << jsonObject(R"({"OperationType": "WriteMotorParam", "ParamId": 16,
                              "ParamBytes": 8, "ParamVal": 1})")
                             << where + "\"WriteMotorParam\"的ParamBytes值8无效(应为1~4的整数)";
    QTest::newRow("width 0") << jsonObject(R"({"OperationType": "WriteMotorParam", "ParamId": 16,
                              "ParamBytes": 0, "ParamVal": 1})")
                             << where + "\"WriteMotorParam\"的ParamBytes值0无效(应为1~4的整数)";
    // A width or value given as a JSON string is refused and quoted in the message rather than
    // converted.
    QTest::newRow("width a string")
            << jsonObject(R"({"OperationType": "WriteMotorParam", "ParamId": 16,
                              "ParamBytes": "2", "ParamVal": 1})")
            << where + "\"WriteMotorParam\"的ParamBytes值\"2\"无效(应为1~4的整数)";
    QTest::newRow("value a string")
            << jsonObject(R"({"OperationType": "WriteMotorParam", "ParamId": 16,
                              "ParamBytes": 2, "ParamVal": "100"})")
            << where + "\"WriteMotorParam\"的ParamVal值\"100\"无效(应为-32768~65535的整数)";
    QTest::newRow("id missing") << jsonObject(R"({"OperationType": "WriteMotorParam",
                                                  "ParamBytes": 2, "ParamVal": 1})")
                                << where + "\"WriteMotorParam\"缺少ParamId值";
    QTest::newRow("id beyond a register number")
            << jsonObject(R"({"OperationType": "WriteMotorParam", "ParamId": 70000,
                              "ParamBytes": 2, "ParamVal": 1})")
            << where + "\"WriteMotorParam\"的ParamId值70000无效(应为0~65535的整数)";
    QTest::newRow("control word beyond 16 bits")
            << jsonObject(R"({"OperationType": "WriteControlWord", "ControlWord": 70000})")
            << where + "\"WriteControlWord\"的ControlWord值70000无效(应为0~65535的整数)";
    QTest::newRow("unknown type") << jsonObject(R"({"OperationType": "MotorFly"})")
                                  << where + "\"MotorFly\"无效，无法创建";
    // A type that is not a string is printed bare, without the quotes that a string type gets.
    QTest::newRow("a type that is no string")
            << jsonObject(R"({"OperationType": 5})") << where + "5无效，无法创建";
}

// Motor 5's only prepare entry is under test: one the factory does not build
// refuses the project and names the key and why, or the type.
void tst_SyncMotorGroup::prepareValues()
{
    QFETCH(QJsonObject, entry);
    QFETCH(QString, refusal);

    // The entry gets MotorAddrs 5 here, so the rows only need to describe the operation.
    entry.insert("MotorAddrs", "5");
    // Motor 3 holds a SaveAsZero prepare entry alongside, and one None step for both motors keeps
    // the step counts equal.
    const QJsonObject project{
            {"MotorList", QJsonArray{QJsonObject{{"Addr", 3}}, QJsonObject{{"Addr", 5}}}},
            {"PrepareOperations",
             QJsonArray{QJsonObject{{"MotorAddrs", "3"}, {"OperationType", "SaveAsZero"}}, entry}},
            {"SyncSteps", QJsonArray{QJsonObject{{"MotorAddrs", "3,5"}, {"StepType", "None"}}}}};

    SyncControlThread thread;
    SyncMotorGroup *group = thread.getGroup();
    loadAndCheck(group, project, refusal);
    if (QTest::currentTestFailed() || !refusal.isEmpty())
        return;
    // Every accepted row is a WriteMotorParam entry, so motor 5 must end with exactly one
    // operation of that class, carrying the value and motor 5's address.
    const QList<AbstractMotorOperation *> ops = group->getMotor(5)->getPrepareOperations();
    QCOMPARE(ops.size(), 1);
    auto *write = qobject_cast<WriteMotorParamOperation *>(ops.at(0));
    QVERIFY(write);
    // For the two-byte 65535 row, the operation must hold 65535 as given.
    QCOMPARE(write->getParamValue(), entry.value("ParamVal").toInt());
    QCOMPARE(write->getMotorAddr(), 5);
}

void tst_SyncMotorGroup::targetRule_data()
{
    // cycles is how many whole passes through the steps run before the targets are read.
    QTest::addColumn<int>("cycles");
    QTest::addColumn<QString>("expected");
    // Start at 100: Move 50, Goto 0, None, Move -20.
    QTest::newRow("first cycle") << 0 << "1:150/50 2:0/-150 0:0/0 1:-20/-20";
    // The next cycle starts where the last step ended (-20).
    QTest::newRow("second cycle") << 1 << "1:30/50 2:0/-30 0:0/0 1:-20/-20";
    // Matching the second row shows the targets settle, since every later cycle starts from the
    // same end position of -20.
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
    // Motor 3 starts at position 100. restartSteps follows, and the zero-cycle row confirms it
    // leaves the group at step 0.
    motor->initTargetPos(100);
    group->restartSteps();
    // Each cycle is getStepCount calls to nextStep, four here, so the group wraps back to step 0.
    // In the second row's cycle the Move goes from -20 to 30, so the Goto's move is 0 - 30 = -30.
    for (int i = 0; i < cycles * group->getStepCount(); ++i)
        group->nextStep();
    QCOMPARE(group->getCurrentStep(), 0);
    QCOMPARE(targets(motor), expected);
}

void tst_SyncMotorGroup::forwardingOnlyWhileTheThreadRuns()
{
    SyncControlThread thread;
    QVERIFY(thread.loadConfigFile(projectPath("examples/LockstepProject.json")));
    // ParseDatas must return false on a thread that was loaded but never started.
    QVERIFY(!thread.ParseDatas(QByteArray::fromHex("0304020000")));
}

// QTEST_MAIN supplies main. The moc include is needed because the test class with Q_OBJECT is
// declared in this .cpp.
QTEST_MAIN(tst_SyncMotorGroup)
#include "tst_syncmotorgroup.moc"

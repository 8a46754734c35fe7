/*
 * Checks the values of a project file's step and prepare entries and turns each refusal into a
 * message that names the motor, the entry and the key. readInt and stepType read the values.
 * stepValueProblems runs both over one step entry and also checks that the step's type has its
 * target key. buildPrepareOperation asks the Fieldlink generic factory for the operation and words
 * any refusal through prepareProblem. motorEntryProblem and repeatedAddressMessage word the
 * motor-list checks, and omittedProblems caps a long list, sending every problem to the run log so
 * that none is lost.
 */
#include "projectvalues.h"

#include "fieldlink.h"
#include "opcraftfactory.h"
#include "operationjson.h"
#include "runlog.h"

#include <climits>
#include <iterator>

namespace ProjectValues {

namespace {

// stepValueProblems checks every step entry against these keys, whatever its type. A missing one
// is no problem, since readInt gives its default.
const IntKey kStepKeys[] = {kMoveSteps, kTargetPos, kAllowableError, kTimeoutMS};
// The step types in the order of their numbers.
const char *const kStepTypeNames[] = {"None", "Move", "Goto"};

QString stepText(int nAddr, int nStep)
{
    return QStringLiteral("%1号电机第%2步").arg(nAddr).arg(nStep);
}

QString prepareText(const QJsonObject &entry, int nAddr, int nEntry)
{
    return QStringLiteral("%1号电机第%2个准备操作%3")
            .arg(nAddr)
            .arg(nEntry)
            .arg(OperationJson::valueText(entry.value(QLatin1String("OperationType"))));
}

// stepValueProblems passes INT_MIN..INT_MAX here, because readInt takes any int. prepareProblem
// passes the bounds that the factory's refusal carries.
QString rangeText(qint64 nMin, qint64 nMax)
{
    return QStringLiteral("(应为%1~%2的整数)").arg(nMin).arg(nMax);
}

// Why the operation of a prepare entry was not built.
QString prepareProblem(const QJsonObject &entry, int nAddr, int nEntry,
                       const OperationJson::KeyRefusal &refusal)
{
    const QString where = prepareText(entry, nAddr, nEntry);
    // An empty key means the refusal names no key, so the whole entry is called invalid rather
    // than one of its values.
    if (refusal.key.isEmpty())
        return where + QStringLiteral("无效，无法创建");
    // A named key whose value is undefined was absent from the entry. A present but refused value
    // is quoted together with the range it should lie in.
    if (refusal.value.isUndefined())
        return where + QStringLiteral("缺少%1值").arg(refusal.key);
    return where +
            QStringLiteral("的%1值%2无效")
                    .arg(refusal.key, OperationJson::valueText(refusal.value)) +
            rangeText(refusal.nMin, refusal.nMax);
}

} // namespace

std::optional<int> readInt(const QJsonObject &entry, const IntKey &key)
{
    const QJsonValue value = entry.value(QLatin1String(key.name));
    // For example, an entry without TimeoutMS reads as 2000, and one without MoveSteps reads as 0.
    if (value.isUndefined())
        return key.nDefault;
    // Only a whole number in int range passes, so the cast below loses nothing. For example, 1.5,
    // "3", true or null each give nullopt, not a value.
    if (!OperationJson::isWholeNumberIn(value))
        return std::nullopt;
    return int(value.toDouble());
}

std::optional<int> stepType(const QJsonObject &entry)
{
    const QJsonValue value = entry.value(QLatin1String("StepType"));
    // Each name is compared with the JSON value itself, so a non-string or a differently cased
    // "move" matches nothing. The index is the type number, so "Goto" gives 2.
    for (int nType = 0; nType < int(std::size(kStepTypeNames)); ++nType) {
        if (value == QLatin1String(kStepTypeNames[nType]))
            return nType;
    }
    return std::nullopt;
}

const IntKey *targetKey(int nType)
{
    // Only Move and Goto have a target. None, and any other number, give null.
    switch (nType) {
    case 1:
        return &kMoveSteps;
    case 2:
        return &kTargetPos;
    default:
        return nullptr;
    }
}

QStringList stepValueProblems(const QJsonObject &entry, int nAddr, int nStep)
{
    QStringList problems;
    const QJsonValue typeValue = entry.value(QLatin1String("StepType"));
    const std::optional<int> nType = stepType(entry);
    // The three type checks exclude one another: a missing type, an unknown type, or a known type
    // without its target. At most one of these messages is added per entry.
    if (typeValue.isUndefined()) {
        problems << stepText(nAddr, nStep) + QStringLiteral("缺少StepType值");
    } else if (!nType) {
        problems << stepText(nAddr, nStep) +
                        QStringLiteral("的StepType值%1无效(应为\"None\"、\"Move\"或\"Goto\")")
                                .arg(OperationJson::valueText(typeValue));
    } else if (const IntKey *target = targetKey(*nType);
               target && !entry.contains(QLatin1String(target->name))) {
        // The step would be dropped, and every later step of the motor would
        // run one step early.
        problems << stepText(nAddr, nStep) +
                        QStringLiteral("缺少%1值").arg(QLatin1String(target->name));
    }
    // The integer keys are checked whatever the type, so a None step with TimeoutMS "2s" still
    // gets a message.
    for (const IntKey &key : kStepKeys) {
        if (readInt(entry, key))
            continue;
        problems << stepText(nAddr, nStep) +
                        QStringLiteral("的%1值%2无效")
                                .arg(QLatin1String(key.name),
                                     OperationJson::valueText(
                                             entry.value(QLatin1String(key.name)))) +
                        rangeText(INT_MIN, INT_MAX);
    }
    return problems;
}

AbstractMotorOperation *buildPrepareOperation(const QJsonObject &entry, int nAddr, int nEntry,
                                              QObject *parent, QString *problem)
{
    // The problem is cleared first, so an entry that is skipped or built leaves it empty for the
    // caller to test.
    problem->clear();
    const QJsonValue type = entry.value(QLatin1String("OperationType"));
    if (type.isUndefined() || type == QLatin1String("None"))
        return nullptr;
    OpcraftFactory *factory = Fieldlink::getInstance().getGenericOperationFactory();
    OperationJson::KeyRefusal refusal;
    AbstractMotorOperation *op =
            factory ? factory->createMotorOperation(entry, parent, &refusal) : nullptr;
    if (!op)
        *problem = prepareProblem(entry, nAddr, nEntry, refusal);
    return op;
}

QString motorEntryProblem(const QJsonValue &element, int nEntry)
{
    const QString where = QStringLiteral("配置文件中第%1个电机").arg(nEntry);
    // The checks run in order: an object first, then Addr present, then Addr in 1..247. Addr 0,
    // 248, 3.5 or "3" all get the invalid-address message.
    if (!element.isObject())
        return where +
                QStringLiteral("%1无效(应为含Addr的对象)").arg(OperationJson::valueText(element));
    const QJsonValue addr = element.toObject().value(QLatin1String("Addr"));
    if (addr.isUndefined())
        return where + QStringLiteral("缺少Addr值");
    if (OperationJson::isWholeNumberIn(addr, kFirstAddress, kLastAddress))
        return QString();
    return where +
            QStringLiteral("的地址%1无效(应为%2-%3的整数)")
                    .arg(OperationJson::valueText(addr))
                    .arg(kFirstAddress)
                    .arg(kLastAddress);
}

QString repeatedAddressMessage(const QList<int> &addresses)
{
    QStringList texts;
    // The addresses keep the order they were given in, so [3, 5] is joined as "3、5".
    for (int address : addresses)
        texts << QString::number(address);
    return QStringLiteral("配置文件中有多个电机使用地址%1").arg(texts.join(QStringLiteral("、")));
}

QString omittedProblems(const QStringList &problems, const QString &topic)
{
    // With ten problems or fewer, the box lists them all and nothing is logged. With 13, all 13 go
    // to the log and the line counts the 3 left out.
    if (problems.size() <= kListedProblems)
        return QString();
    for (const QString &problem : problems)
        writeWarning(topic, problem);
    return QStringLiteral("……另有%1个问题未列出，详见运行日志")
            .arg(problems.size() - kListedProblems);
}

} // namespace ProjectValues

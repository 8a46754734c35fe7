#include "projectvalues.h"

#include "operationjson.h"

#include <climits>

namespace ProjectValues {

namespace {

const IntKey kStepKeys[] = {kMoveSteps, kTargetPos, kAllowableError, kTimeoutMS};

} // namespace

std::optional<int> readInt(const QJsonObject &entry, const IntKey &key)
{
    const QJsonValue value = entry.value(QLatin1String(key.name));
    if (value.isUndefined())
        return key.nDefault;
    if (!OperationJson::isWholeNumberIn(value))
        return std::nullopt;
    return int(value.toDouble());
}

QStringList stepValueProblems(const QJsonObject &entry, int nAddr, int nStep)
{
    QStringList problems;
    for (const IntKey &key : kStepKeys) {
        if (readInt(entry, key))
            continue;
        problems << QStringLiteral("%1号电机第%2步的%3值%4无效(应为%5~%6的整数)")
                            .arg(nAddr)
                            .arg(nStep)
                            .arg(QLatin1String(key.name),
                                 OperationJson::valueText(entry.value(QLatin1String(key.name))))
                            .arg(INT_MIN)
                            .arg(INT_MAX);
    }
    return problems;
}

QString prepareEntryProblem(const QJsonObject &entry, int nAddr, int nEntry)
{
    const QJsonValue type = entry.value(QLatin1String("OperationType"));
    if (type.isUndefined() || type == QLatin1String("None"))
        return QString();
    return QStringLiteral("%1号电机第%2个准备操作%3无效，无法创建")
            .arg(nAddr)
            .arg(nEntry)
            .arg(OperationJson::valueText(type));
}

QString repeatedAddressMessage(const QList<int> &addresses)
{
    QStringList texts;
    for (int address : addresses)
        texts << QString::number(address);
    return QStringLiteral("配置文件中有多个电机使用地址%1").arg(texts.join(QStringLiteral("、")));
}

} // namespace ProjectValues

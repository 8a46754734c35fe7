#include "projectvalues.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <climits>
#include <cmath>

namespace ProjectValues {

namespace {

const IntKey kStepKeys[] = {kMoveSteps, kTargetPos, kAllowableError, kTimeoutMS};

} // namespace

bool isWholeNumberIn(const QJsonValue &value, double nMin, double nMax)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // Compared as doubles: a number beyond int has no int value to compare.
    return std::trunc(number) == number && number >= nMin && number <= nMax;
}

std::optional<int> readInt(const QJsonObject &entry, const IntKey &key)
{
    const QJsonValue value = entry.value(QLatin1String(key.name));
    if (value.isUndefined())
        return key.nDefault;
    if (!isWholeNumberIn(value, INT_MIN, INT_MAX))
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
                                 jsonText(entry.value(QLatin1String(key.name))))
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
            .arg(jsonText(type));
}

QString repeatedAddressMessage(const QList<int> &addresses)
{
    QStringList texts;
    for (int address : addresses)
        texts << QString::number(address);
    return QStringLiteral("配置文件中有多个电机使用地址%1").arg(texts.join(QStringLiteral("、")));
}

QString jsonText(const QJsonValue &value)
{
    // The writer takes only arrays and objects: a one-element array, unwrapped.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

} // namespace ProjectValues

#include "operationjson.h"

#include <QJsonValue>

#include <climits>

namespace OperationJson {

bool readInt(const QJsonObject &json, const QString &key, int &value)
{
    const QJsonValue jsonValue = json.value(key);
    if (!jsonValue.isDouble())
        return false;
    const double number = jsonValue.toDouble();
    // Checked before the cast: a double outside int range has no int value.
    if (!(number > double(INT_MIN) - 1.0 && number < double(INT_MAX) + 1.0))
        return false;
    value = static_cast<int>(number);
    return true;
}

int intOr(const QJsonObject &json, const QString &key, int nDefault)
{
    int value = nDefault;
    return readInt(json, key, value) ? value : nDefault;
}

} // namespace OperationJson

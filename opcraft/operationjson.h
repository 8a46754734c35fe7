#ifndef OPERATIONJSON_H
#define OPERATIONJSON_H

#include <QJsonObject>
#include <QString>

// Reading integer keys of the operation and action JSON.
namespace OperationJson {

// True when key holds a number within int range; value is then that number
// with any fraction cut off. A missing key or another JSON type gives false.
bool readInt(const QJsonObject &json, const QString &key, int &value);
// The key's integer, or nDefault when readInt() fails.
int intOr(const QJsonObject &json, const QString &key, int nDefault);

} // namespace OperationJson

#endif // OPERATIONJSON_H

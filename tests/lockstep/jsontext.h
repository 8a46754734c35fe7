#ifndef JSONTEXT_H
#define JSONTEXT_H

#include <QJsonDocument>
#include <QJsonObject>

// A JSON object written as text in a test table.
inline QJsonObject jsonObject(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

#endif // JSONTEXT_H

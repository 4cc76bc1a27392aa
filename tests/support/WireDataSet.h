#pragma once

// A data set in wire form, written by hand rather than by the serializer under
// test: Sample records given as (ID, State[, Title]), plus optional extra
// schema and object entries.

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace testsupport {

inline QByteArray wireDataSet(qint64 version, const QList<QStringList> &samples, const QByteArray &extraSchemas = {},
                              const QByteArray &extraObjects = {})
{
    QByteArray objects;
    for (const QStringList &s : samples) {
        if (!objects.isEmpty())
            objects += ',';
        objects += "{\"schema\":\"Sample\",\"data\":{\"0\":\"" + s[0].toUtf8() + "\",\"1\":\"" + s[1].toUtf8() + "\"";
        if (s.size() > 2)
            objects += ",\"2\":\"" + s[2].toUtf8() + "\"";
        objects += "}}";
    }
    if (!extraObjects.isEmpty())
        objects += (objects.isEmpty() ? "" : ",") + extraObjects;
    QByteArray schemas = "{\"name\":\"Sample\",\"fields\":[{\"name\":\"ID\",\"dataType\":\"String\"},"
                         "{\"name\":\"State\",\"dataType\":\"String\"},{\"name\":\"Title\",\"dataType\":\"String\"}]}";
    if (!extraSchemas.isEmpty())
        schemas += ',' + extraSchemas;
    return "{\"metaData\":{\"updateTime\":\"Tue Mar 5 2024 02:30:00 PM\",\"databaseVersion\":\""
           + QByteArray::number(version) + "\",\"ombrelVersion\":\"0.1.1\"},\"schemas\":[" + schemas
           + "],\"objects\":[" + objects + "]}";
}

} // namespace testsupport

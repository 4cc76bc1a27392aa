/*
 * Collects records and schemas and folds another set into this one. Schemas are matched by name
 * and records by ID; on a clash the incoming schema takes the place of the old one, while an
 * incoming record is merged into the one already here. Schemas and records are held by shared
 * pointer, so those taken over stay shared with the other set.
 */
#include "DataSet.h"

#include "Ombrel.h"

#include <QHash>

namespace ombrel {

DataSet::DataSet(const DataObjectList &objs, const QList<SchemaPtr> &schs) : objects(objs)
{
    for (const SchemaPtr &s : schs)
        addSchema(s);
}

void DataSet::addSchema(const SchemaPtr &schema)
{
    if (!schemas.contains(schema))
        schemas.append(schema);
}

void DataSet::mergeSchemas(const DataSet &other)
{
    QList<SchemaPtr> result = schemas;
    for (const SchemaPtr &theirs : other.schemas) {
        bool replaced = false;
        for (SchemaPtr &mine : result) {
            // Same name but different content means the definition has changed, and theirs takes
            // over the old position in the list.
            if (mine != theirs && mine->name == theirs->name && !(*mine == *theirs)) {
                mine = theirs;
                replaced = true;
            }
        }
        if (!replaced && !result.contains(theirs))
            result.append(theirs);
    }
    schemas = result;
}

void DataSet::mergeObjects(const DataSet &other)
{
    // Index by ID so that merging whole tables stays linear.
    QHash<QString, QList<qsizetype>> byId;
    for (qsizetype i = 0; i < objects.size(); ++i)
        byId[objects[i]->id()].append(i);
    for (const DataObjectPtr &theirs : other.objects) {
        const QString id = theirs->id();
        const auto it = byId.constFind(id);
        if (it == byId.cend()) {
            // The new position is indexed too, so a later record with the same ID merges into this
            // one. With a and b here, incoming b, c, c merges b, appends the first c at index 2
            // and merges the second into it.
            byId[id].append(objects.size());
            objects.append(theirs);
            continue;
        }
        for (qsizetype i : *it)
            objects[i]->merge(*theirs);
    }
}

void DataSet::log() const
{
    Ombrel::print(QStringLiteral("--- DATASET LOG : %1 ---").arg(quintptr(this)));
    Ombrel::print(metaData.toString());
    Ombrel::print(QStringLiteral("--- DATA SCHEMAS  ---"));
    for (const SchemaPtr &s : schemas)
        s->log();
    Ombrel::print(QStringLiteral("--- OBJECTS  ---"));
    for (const DataObjectPtr &o : objects)
        o->log();
}

bool DataSet::operator==(const DataSet &o) const
{
    for (const DataObjectPtr &mine : objects) {
        bool found = false;
        for (const DataObjectPtr &theirs : o.objects)
            found = found || mine->equals(*theirs);
        if (!found)
            return false;
    }
    for (const SchemaPtr &mine : schemas) {
        bool found = false;
        for (const SchemaPtr &theirs : o.schemas)
            found = found || *mine == *theirs;
        if (!found)
            return false;
    }
    return metaData == o.metaData;
}

} // namespace ombrel

#pragma once

#include "DataObject.h"
#include "MetaData.h"
#include "ObjectSchema.h"

#include <QList>

namespace ombrel {

// Records with their schemas and a header: what the store returns and what
// synchronisation sends and receives.
class DataSet
{
public:
    DataSet() = default;
    DataSet(const DataObjectList &objects, const QList<SchemaPtr> &schemas = {});

    DataObjectList objects;
    QList<SchemaPtr> schemas; // an insertion-ordered set
    MetaData metaData;

    // Adds a schema unless the very same one is already there.
    void addSchema(const SchemaPtr &schema);
    void mergeSchemas(const DataSet &other);
    void mergeObjects(const DataSet &other);
    void log() const;

    bool operator==(const DataSet &o) const;
};

} // namespace ombrel

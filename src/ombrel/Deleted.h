#pragma once

#include "DataObject.h"

namespace ombrel {

// The tombstone of a deleted record: its ID, and its class in "ClassName".
class Deleted : public DataObject
{
public:
    QString getClassName() const override { return QStringLiteral("Deleted"); }
    QList<DataField> getBlueprint() const override
    {
        return {DataField(QStringLiteral("ClassName"), DataType::String)};
    }
};

} // namespace ombrel

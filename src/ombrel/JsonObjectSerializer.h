#pragma once

#include "ObjectSerializer.h"

namespace ombrel {

// The data-set wire format: {"metaData", "schemas", "objects"} as UTF-8 JSON,
// record values keyed by their field's position in the schema.
class JsonObjectSerializer : public ObjectSerializer
{
public:
    QByteArray serializeDataSet(const DataSet &dataSet) override;
    // Throws (JsonError or std::runtime_error) for malformed input.
    DataSet deserializeDataSet(const QByteArray &bytes, bool useBundledSchemas) override;
};

} // namespace ombrel

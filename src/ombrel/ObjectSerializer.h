/*
 * Interface for turning a data set into bytes and back, leaving the format to implementations.
 */
#pragma once

#include "DataSet.h"

#include <QByteArray>

namespace ombrel {

class ObjectSerializer
{
public:
    virtual ~ObjectSerializer() = default;
    virtual QByteArray serializeDataSet(const DataSet &dataSet) = 0;
    virtual DataSet deserializeDataSet(const QByteArray &bytes, bool useBundledSchemas) = 0;
};

} // namespace ombrel

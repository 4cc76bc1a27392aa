#pragma once

#include "DataSet.h"
#include "Query.h"

namespace ombrel {

class ObjectStore
{
public:
    virtual ~ObjectStore() = default;
    virtual void append(const DataSet &dataSet) = 0;
    virtual DataSet read(const Query &query) = 0;
    virtual void remove(const DataSet &dataSet) = 0;
    virtual void clear() = 0;
    virtual qint64 count(const Query &query) = 0;
};

} // namespace ombrel

#pragma once

#include "DataSet.h"
#include "Query.h"

#include <atomic>

namespace ombrel {

class ObjectStore
{
public:
    virtual ~ObjectStore() = default;
    // False when any record could not be written (the others are kept).
    virtual bool append(const DataSet &dataSet) = 0;
    virtual DataSet read(const Query &query) = 0;
    virtual void remove(const DataSet &dataSet) = 0;
    virtual void clear() = 0;
    virtual qint64 count(const Query &query) = 0;

    // Grows with every change to any store of the process, so that a reader
    // can keep what it derived from the records until the next change.
    static quint64 changeCount() { return counter().load(); }

protected:
    static void changed() { ++counter(); }

private:
    static std::atomic<quint64> &counter()
    {
        static std::atomic<quint64> c{1};
        return c;
    }
};

} // namespace ombrel

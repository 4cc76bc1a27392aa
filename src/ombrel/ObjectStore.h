#pragma once

#include "DataSet.h"
#include "Query.h"

#include <atomic>

namespace ombrel {

class ObjectStore
{
public:
    virtual ~ObjectStore() = default;
    // False when the store failed to write any record (the others are kept);
    // a record of a class without a schema is skipped, not failed.
    virtual bool append(const DataSet &dataSet) = 0;
    virtual DataSet read(const Query &query) = 0;
    // False when the records could not all be removed.
    virtual bool remove(const DataSet &dataSet) = 0;
    // Removes `removed`'s records and appends `added`'s as one change, so that
    // a crash or a failed write leaves both or neither (a deletion and its
    // tombstone). False, with nothing changed, when any part fails.
    virtual bool replace(const DataSet &removed, const DataSet &added) = 0;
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

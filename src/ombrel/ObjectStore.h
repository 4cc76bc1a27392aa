#pragma once

#include "DataSet.h"
#include "Query.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>

namespace ombrel {

// One record written or removed: what a reader must read again.
struct StoreChange
{
    QString className;
    QString id;
};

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

    // The records touched after changeCount() was `at`, oldest first (a record
    // may appear more than once). Nullopt when they cannot all be named: the
    // journal keeps only the latest few thousand, and a cleared store, a new
    // column or another file touch every record. A record named here may be
    // unchanged after all (a failed write); reading it again is always right.
    static std::optional<QList<StoreChange>> changesSince(quint64 at)
    {
        Journal &j = journal();
        std::lock_guard lock(j.mutex);
        if (at < j.floor)
            return std::nullopt;
        QList<StoreChange> out;
        auto it = std::upper_bound(j.entries.begin(), j.entries.end(), at,
                                   [](quint64 a, const Entry &e) { return a < e.at; });
        for (; it != j.entries.end(); ++it)
            out << it->change;
        return out;
    }

protected:
    // Anything may have changed.
    static void changed()
    {
        Journal &j = journal();
        std::lock_guard lock(j.mutex);
        j.floor = ++counter();
        j.entries.clear();
    }
    // More records than the journal keeps: a writer of that many marks
    // everything changed once instead of naming each.
    static bool beyondJournal(qsizetype records) { return records > qsizetype(kJournalSize); }
    // One record was written or removed.
    static void changed(const QString &className, const QString &id)
    {
        Journal &j = journal();
        std::lock_guard lock(j.mutex);
        j.entries.push_back({++counter(), {className, id}});
        if (j.entries.size() > kJournalSize) {
            j.floor = j.entries.front().at;
            j.entries.pop_front();
        }
    }

private:
    // Beyond this many records a reader rebuilds anyway.
    static constexpr size_t kJournalSize = 4096;

    struct Entry
    {
        quint64 at;
        StoreChange change;
    };
    struct Journal
    {
        std::mutex mutex;
        std::deque<Entry> entries;
        quint64 floor = 1; // complete for readers at or after this count
    };

    static std::atomic<quint64> &counter()
    {
        static std::atomic<quint64> c{1};
        return c;
    }
    static Journal &journal()
    {
        static Journal j;
        return j;
    }
};

} // namespace ombrel

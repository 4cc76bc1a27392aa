#pragma once

#include "ObjectStore.h"
#include "SqliteDatabase.h"

#include <QHash>
#include <QSet>
#include <memory>

namespace ombrel {

// Keeps every record class in its own table of one SQLite file.
class SQLStorage : public ObjectStore
{
public:
    // Opens (or creates) the database; throws SqliteError when it cannot be opened.
    explicit SQLStorage(const QString &path);

    bool append(const DataSet &dataSet) override;
    DataSet read(const Query &query) override;
    bool remove(const DataSet &dataSet) override;
    bool replace(const DataSet &removed, const DataSet &added) override;
    void clear() override;
    qint64 count(const Query &query) override;

    SqliteDatabase &database() { return *m_db; }

    // How a value is bound as a statement parameter.
    static SqlParam toParam(const Value &value);

private:
    void confirmTables(const QList<SchemaPtr> &schemas);
    void confirmAllTables();
    void confirmTable(const ObjectSchema &schema);
    // Runs a statement without rows; failures are logged and swallowed.
    bool run(const QString &sql, const QList<SqlParam> &params = {});
    SqlResult select(const QString &sql, const QList<SqlParam> &params = {});
    QString whereClause(const Query &query, QList<SqlParam> &params) const;
    DataSet readClass(const Query &query);
    bool writeObject(const DataObjectPtr &object);
    // Deletes by ID per class; stops at the first failure.
    bool removeRows(const DataSet &dataSet);
    // Each record's values of `fields` by ID, for the records `query` finds.
    QHash<QString, ValueMap> readFields(const Query &query, const QList<const DataField *> &fields);
    class Deferred;
    struct Upsert;
    // The statement that writes a record of the schema, made again when its fields change.
    Upsert &upsertFor(const ObjectSchema &schema);

    std::unique_ptr<SqliteDatabase> m_db;
    // Columns known to exist per table, so that a table is only inspected again
    // when a schema brings a field it has not seen.
    QHash<QString, QSet<QString>> m_knownColumns;
    QHash<QString, std::shared_ptr<Upsert>> m_upserts;
    // Set while a write too large for the journal runs; it was marked whole.
    bool m_markedWhole = false;
    // What records read with deferred fields hold on to: gone with the store.
    std::shared_ptr<SQLStorage *> m_self = std::make_shared<SQLStorage *>(this);
};

} // namespace ombrel

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <stdexcept>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace ombrel {

class SqliteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A bound statement parameter: null, 64-bit integer, real or text.
using SqlParam = QVariant;

struct SqlResult
{
    QStringList columns;
    QList<QList<QVariant>> rows; // null, qint64, double, QString or QByteArray
};

// One SQLite connection. Statements are prepared once and kept, so repeated
// statements cost only binding and stepping. Failures throw SqliteError.
class SqliteDatabase
{
public:
    explicit SqliteDatabase(const QString &path);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;

    static QString libraryVersion();
    static QString quoteIdentifier(const QString &name);

    void execute(const QString &sql, const QList<SqlParam> &params = {});
    SqlResult select(const QString &sql, const QList<SqlParam> &params = {});

    void begin();
    void commit();
    void rollback();
    bool inTransaction() const;

private:
    sqlite3_stmt *prepare(const QString &sql);
    void bind(sqlite3_stmt *stmt, const QList<SqlParam> &params);
    [[noreturn]] void fail(const QString &what);

    sqlite3 *m_db = nullptr;
    struct Cache;
    std::unique_ptr<Cache> m_cache;
};

} // namespace ombrel

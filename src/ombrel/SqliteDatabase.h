#pragma once

#include <QByteArray>
#include <QByteArrayView>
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

class SqliteDatabase;

// A statement kept prepared by the connection for as long as it lives, for a
// caller that runs it many times: bind every parameter, then run().
class SqlStatement
{
public:
    SqlStatement() = default;
    bool isNull() const { return !m_stmt; }
    // Indexes count from 1, as in SQL.
    void bindNull(int index);
    void bindInt(int index, qint64 value);
    void bindDouble(int index, double value);
    // The UTF-8 text must stay alive until run() returns.
    void bindUtf8(int index, QByteArrayView text);
    void bind(int index, const QVariant &param);
    // Steps to the end and resets; throws SqliteError like SqliteDatabase::execute.
    void run();

private:
    friend class SqliteDatabase;
    SqlStatement(SqliteDatabase *db, sqlite3_stmt *stmt) : m_db(db), m_stmt(stmt) {}
    SqliteDatabase *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
};

// The rows of a query read one at a time, straight from SQLite. Column values
// stay valid until the next call to next().
class SqlCursor
{
public:
    enum class Type { Null, Integer, Real, Text, Blob };

    SqlCursor(SqlCursor &&other) noexcept;
    SqlCursor &operator=(SqlCursor &&) = delete;
    ~SqlCursor();

    QStringList columns() const;
    // False after the last row; throws SqliteError like SqliteDatabase::select.
    bool next();
    Type type(int column) const;
    qint64 toInt(int column) const;
    double toDouble(int column) const;
    QString toText(int column) const;
    // The UTF-8 text of a text cell, not terminated.
    QByteArrayView utf8(int column) const;
    QByteArray toBlob(int column) const;

private:
    friend class SqliteDatabase;
    SqlCursor(SqliteDatabase *db, sqlite3_stmt *stmt, QString sql, bool cached)
        : m_db(db), m_stmt(stmt), m_sql(std::move(sql)), m_cached(cached) {}
    SqliteDatabase *m_db;
    sqlite3_stmt *m_stmt;
    QString m_sql;
    bool m_cached;
};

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
    // The same query as select(), its rows read as they come.
    SqlCursor query(const QString &sql, const QList<SqlParam> &params = {});
    // Prepared on first use and kept until the connection closes.
    SqlStatement statement(const QString &sql);

    void begin();
    void commit();
    void rollback();
    bool inTransaction() const;

private:
    friend class SqlStatement;
    friend class SqlCursor;
    sqlite3_stmt *prepare(const QString &sql);
    void bind(sqlite3_stmt *stmt, const QList<SqlParam> &params);
    void bindOne(sqlite3_stmt *stmt, int index, const SqlParam &param);
    [[noreturn]] void fail(const QString &what);

    sqlite3 *m_db = nullptr;
    struct Cache;
    std::unique_ptr<Cache> m_cache;
};

} // namespace ombrel

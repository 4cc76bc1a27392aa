#include "SqliteDatabase.h"

#include "Utf8.h"

#include <QFile>
#include <QHash>
#include <sqlite3.h>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ombrel {

struct SqliteDatabase::Cache
{
    QHash<QString, sqlite3_stmt *> statements;
    QHash<QString, sqlite3_stmt *> held; // handed out by statement()
};

namespace {

// The store holds incident and health records: its owner's only. SQLite gives
// its journals the store's own mode, so the store file decides for all; a
// store or journal left readable by an earlier version is narrowed.
void keepPrivate(const QString &path)
{
#ifdef Q_OS_UNIX
    if (path.isEmpty() || path == QLatin1String(":memory:") || path.startsWith(QLatin1String("file:")))
        return;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
            ::fchmod(fd, st.st_mode & 0700);
        ::close(fd);
    }
    for (const char *suffix : {"-journal", "-wal", "-shm"}) {
        const QByteArray companion = name + suffix;
        struct stat st;
        if (::lstat(companion.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
            ::chmod(companion.constData(), st.st_mode & 0700);
    }
#else
    Q_UNUSED(path);
#endif
}

} // namespace

SqliteDatabase::SqliteDatabase(const QString &path) : m_cache(std::make_unique<Cache>())
{
    keepPrivate(path);
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db,
                                   // One thread uses a connection: reading a cell need not lock it.
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
        sqlite3_close(m_db);
        m_db = nullptr;
        throw SqliteError(QStringLiteral("cannot open %1: %2").arg(path, msg).toStdString());
    }
    sqlite3_busy_timeout(m_db, 5000);
    // A quoted name that matches no column must be an error, not a string literal.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
}

SqliteDatabase::~SqliteDatabase()
{
    for (sqlite3_stmt *s : std::as_const(m_cache->statements))
        sqlite3_finalize(s);
    for (sqlite3_stmt *s : std::as_const(m_cache->held))
        sqlite3_finalize(s);
    sqlite3_close(m_db);
}

QString SqliteDatabase::libraryVersion()
{
    return QString::fromLatin1(sqlite3_libversion());
}

QString SqliteDatabase::quoteIdentifier(const QString &name)
{
    QString escaped = name;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

void SqliteDatabase::fail(const QString &what)
{
    throw SqliteError(QStringLiteral("%1: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(m_db))).toStdString());
}

sqlite3_stmt *SqliteDatabase::prepare(const QString &sql)
{
    auto it = m_cache->statements.constFind(sql);
    if (it != m_cache->statements.cend()) {
        sqlite3_reset(*it);
        sqlite3_clear_bindings(*it);
        return *it;
    }
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr)
        != SQLITE_OK)
        fail(sql);
    // Schema statements change the schema and are rarely repeated: keep only the others.
    // Statements whose text varies without end (long IN lists) are not worth keeping.
    constexpr qsizetype maxCached = 256;
    if (m_cache->statements.size() < maxCached
        && (sqlite3_stmt_readonly(stmt) || sql.startsWith(QLatin1String("INSERT"))
            || sql.startsWith(QLatin1String("UPDATE")) || sql.startsWith(QLatin1String("DELETE"))))
        m_cache->statements.insert(sql, stmt);
    return stmt;
}

void SqliteDatabase::bind(sqlite3_stmt *stmt, const QList<SqlParam> &params)
{
    for (int i = 0; i < params.size(); ++i)
        bindOne(stmt, i + 1, params[i]);
}

void SqliteDatabase::bindOne(sqlite3_stmt *stmt, int index, const SqlParam &p)
{
    int rc = SQLITE_OK;
    switch (p.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr: rc = sqlite3_bind_null(stmt, index); break;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: rc = sqlite3_bind_int64(stmt, index, p.toLongLong()); break;
    case QMetaType::Double: rc = sqlite3_bind_double(stmt, index, p.toDouble()); break;
    default: {
        const QByteArray utf8 = p.toString().toUtf8();
        rc = sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    }
    if (rc != SQLITE_OK)
        fail(QStringLiteral("bind"));
}

namespace {
struct Finisher
{
    sqlite3_stmt *stmt;
    bool cached;
    ~Finisher()
    {
        if (cached)
            sqlite3_reset(stmt);
        else
            sqlite3_finalize(stmt);
    }
};
} // namespace

void SqliteDatabase::execute(const QString &sql, const QList<SqlParam> &params)
{
    sqlite3_stmt *stmt = prepare(sql);
    Finisher done{stmt, m_cache->statements.contains(sql)};
    if (sqlite3_bind_parameter_count(stmt) != params.size())
        throw SqliteError(QStringLiteral("%1: expected %2 parameters, got %3")
                              .arg(sql)
                              .arg(sqlite3_bind_parameter_count(stmt))
                              .arg(params.size())
                              .toStdString());
    bind(stmt, params);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        fail(sql);
}

SqlResult SqliteDatabase::select(const QString &sql, const QList<SqlParam> &params)
{
    sqlite3_stmt *stmt = prepare(sql);
    Finisher done{stmt, m_cache->statements.contains(sql)};
    bind(stmt, params);
    SqlResult result;
    const int columns = sqlite3_column_count(stmt);
    for (int c = 0; c < columns; ++c)
        result.columns << QString::fromUtf8(sqlite3_column_name(stmt, c));
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        QList<QVariant> row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER: row << QVariant(qint64(sqlite3_column_int64(stmt, c))); break;
            case SQLITE_FLOAT: row << QVariant(sqlite3_column_double(stmt, c)); break;
            case SQLITE_TEXT:
                row << QVariant(utf8Text(QByteArrayView(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)),
                                                        sqlite3_column_bytes(stmt, c))));
                break;
            case SQLITE_BLOB:
                row << QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, c)),
                                           sqlite3_column_bytes(stmt, c)));
                break;
            default: row << QVariant(); break;
            }
        }
        result.rows << row;
    }
    if (rc != SQLITE_DONE)
        fail(sql);
    return result;
}

SqlCursor SqliteDatabase::query(const QString &sql, const QList<SqlParam> &params)
{
    sqlite3_stmt *stmt = prepare(sql);
    SqlCursor cursor(this, stmt, sql, m_cache->statements.contains(sql));
    bind(stmt, params);
    return cursor;
}

SqlStatement SqliteDatabase::statement(const QString &sql)
{
    sqlite3_stmt *&held = m_cache->held[sql];
    if (!held) {
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &held, nullptr)
            != SQLITE_OK) {
            m_cache->held.remove(sql);
            fail(sql);
        }
    }
    return SqlStatement(this, held);
}

// ---- SqlStatement --------------------------------------------------------

void SqlStatement::bindNull(int index)
{
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        m_db->fail(QStringLiteral("bind"));
}

void SqlStatement::bindInt(int index, qint64 value)
{
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        m_db->fail(QStringLiteral("bind"));
}

void SqlStatement::bindDouble(int index, double value)
{
    if (sqlite3_bind_double(m_stmt, index, value) != SQLITE_OK)
        m_db->fail(QStringLiteral("bind"));
}

void SqlStatement::bindUtf8(int index, QByteArrayView text)
{
    if (sqlite3_bind_text(m_stmt, index, text.data(), int(text.size()), SQLITE_STATIC) != SQLITE_OK)
        m_db->fail(QStringLiteral("bind"));
}

void SqlStatement::bind(int index, const QVariant &param)
{
    m_db->bindOne(m_stmt, index, param);
}

void SqlStatement::run()
{
    int rc;
    while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        const QString message = QStringLiteral("%1: %2").arg(QString::fromUtf8(sqlite3_sql(m_stmt)),
                                                              QString::fromUtf8(sqlite3_errmsg(m_db->m_db)));
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        throw SqliteError(message.toStdString());
    }
    sqlite3_reset(m_stmt);
    // Bound texts are borrowed: none may outlive the run.
    sqlite3_clear_bindings(m_stmt);
}

// ---- SqlCursor -----------------------------------------------------------

SqlCursor::SqlCursor(SqlCursor &&other) noexcept
    : m_db(other.m_db), m_stmt(std::exchange(other.m_stmt, nullptr)), m_sql(std::move(other.m_sql)),
      m_cached(other.m_cached)
{
}

SqlCursor::~SqlCursor()
{
    if (!m_stmt)
        return;
    if (m_cached)
        sqlite3_reset(m_stmt);
    else
        sqlite3_finalize(m_stmt);
}

QStringList SqlCursor::columns() const
{
    QStringList names;
    const int count = sqlite3_column_count(m_stmt);
    for (int c = 0; c < count; ++c)
        names << QString::fromUtf8(sqlite3_column_name(m_stmt, c));
    return names;
}

bool SqlCursor::next()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        m_db->fail(m_sql);
    return false;
}

SqlCursor::Type SqlCursor::type(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER: return Type::Integer;
    case SQLITE_FLOAT: return Type::Real;
    case SQLITE_TEXT: return Type::Text;
    case SQLITE_BLOB: return Type::Blob;
    default: return Type::Null;
    }
}

qint64 SqlCursor::toInt(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double SqlCursor::toDouble(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

QString SqlCursor::toText(int column) const
{
    const QByteArrayView text = utf8(column);
    return utf8Text(text);
}

QByteArrayView SqlCursor::utf8(int column) const
{
    const char *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return QByteArrayView(text, sqlite3_column_bytes(m_stmt, column));
}

QByteArray SqlCursor::toBlob(int column) const
{
    const char *blob = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    return QByteArray(blob, sqlite3_column_bytes(m_stmt, column));
}

// ---- transactions --------------------------------------------------------

void SqliteDatabase::begin()
{
    execute(QStringLiteral("BEGIN"));
}

void SqliteDatabase::commit()
{
    execute(QStringLiteral("COMMIT"));
}

void SqliteDatabase::rollback()
{
    execute(QStringLiteral("ROLLBACK"));
}

bool SqliteDatabase::inTransaction() const
{
    return sqlite3_get_autocommit(m_db) == 0;
}

} // namespace ombrel

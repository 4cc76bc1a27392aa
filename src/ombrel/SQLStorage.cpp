#include "SQLStorage.h"

#include "DatePattern.h"
#include "Ombrel.h"
#include "StorageFormat.h"
#include "Utf8.h"

#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QStringEncoder>
#include <algorithm>
#include <optional>

namespace ombrel {

namespace {

QString q(const QString &identifier)
{
    return SqliteDatabase::quoteIdentifier(identifier);
}

QString columnType(const DataField &f)
{
    if (f.isReference() || !f.dataType)
        return QStringLiteral("TEXT");
    switch (*f.dataType) {
    case DataType::String:
    case DataType::Date: return QStringLiteral("TEXT");
    // Arbitrary-precision integers stay decimal text: an INTEGER column would
    // turn anything beyond 64 bits into an approximate real.
    case DataType::Long: return QStringLiteral("TEXT");
    case DataType::Int:
    case DataType::Bool: return QStringLiteral("INTEGER");
    case DataType::Double: return QStringLiteral("REAL");
    }
    return QStringLiteral("TEXT");
}

QString variantText(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::LongLong: return QString::number(v.toLongLong());
    case QMetaType::Double: return Value(v.toDouble()).toText();
    default: return v.toString();
    }
}

struct Transaction
{
    explicit Transaction(SqliteDatabase &db) : db(db), owner(!db.inTransaction())
    {
        if (owner)
            db.begin();
    }
    ~Transaction() { commit(); }
    // False when the commit failed and the transaction's rows are gone.
    bool commit()
    {
        if (!owner || !db.inTransaction())
            return true;
        try {
            db.commit();
            return true;
        } catch (const std::exception &e) {
            Ombrel::error(e);
            try {
                db.rollback();
            } catch (...) {
            }
        }
        return false;
    }
    void rollback()
    {
        if (!owner || !db.inTransaction())
            return;
        try {
            db.rollback();
        } catch (const std::exception &e) {
            Ombrel::error(e);
        }
    }
    SqliteDatabase &db;
    bool owner;
};

} // namespace

SQLStorage::SQLStorage(const QString &path)
{
    Ombrel::print(QStringLiteral("Using sqlite3 ") + SqliteDatabase::libraryVersion());
    m_db = std::make_unique<SqliteDatabase>(path);
    changed(); // another file: whatever was derived from the last one is stale
    confirmAllTables();
}

bool SQLStorage::run(const QString &sql, const QList<SqlParam> &params)
{
    Ombrel::log(sql, LogLevel::DEBUG);
    try {
        m_db->execute(sql, params);
        return true;
    } catch (const std::exception &e) {
        Ombrel::error(e);
        return false;
    }
}

SqlResult SQLStorage::select(const QString &sql, const QList<SqlParam> &params)
{
    Ombrel::log(sql, LogLevel::DEBUG);
    SqlResult result = m_db->select(sql, params);
    if (Ombrel::isLogged(LogLevel::DEBUG)) {
        if (result.rows.isEmpty()) {
            Ombrel::log(QStringLiteral("Empty result"), LogLevel::DEBUG);
        } else {
            Ombrel::log(result.columns.join(QStringLiteral(", ")), LogLevel::DEBUG);
            Ombrel::log(QStringLiteral("----------------"), LogLevel::DEBUG);
            for (const auto &row : std::as_const(result.rows)) {
                QStringList cells;
                for (const QVariant &v : row)
                    cells << (v.isNull() ? QStringLiteral("null") : variantText(v));
                Ombrel::log(cells.join(QStringLiteral(", ")), LogLevel::DEBUG);
            }
        }
    }
    return result;
}

void SQLStorage::confirmAllTables()
{
    confirmTables(Ombrel::getSchemas());
}

void SQLStorage::confirmTables(const QList<SchemaPtr> &schemas)
{
    for (const SchemaPtr &schema : schemas)
        confirmTable(*schema);
}

void SQLStorage::confirmTable(const ObjectSchema &schema)
{
    if (!schema.hasName())
        throw std::runtime_error("class type not found!");
    auto known = m_knownColumns.find(schema.name);
    if (known != m_knownColumns.end()) {
        bool allKnown = true;
        for (const DataField &f : schema.fields())
            allKnown = allKnown && known->contains(f.name.toLower());
        if (allKnown)
            return;
    }
    // IDs are text: a column declared STRING would turn "007" into 7.
    run(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\"ID\" TEXT PRIMARY KEY)").arg(q(schema.name)));
    QSet<QString> columns;
    try {
        const SqlResult info = select(QStringLiteral("PRAGMA table_info(%1)").arg(q(schema.name)));
        const int nameColumn = int(info.columns.indexOf(QStringLiteral("name")));
        for (const auto &row : info.rows)
            columns.insert(row.value(nameColumn).toString().toLower());
    } catch (const std::exception &e) {
        Ombrel::error(e);
        return;
    }
    for (const DataField &f : schema.fields()) {
        // SQLite column names ignore case, so an existing column in any case counts.
        if (columns.contains(f.name.toLower()))
            continue;
        if (run(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(q(schema.name), q(f.name), columnType(f)))) {
            columns.insert(f.name.toLower());
            changed(); // every record of the class reads differently
        }
    }
    // IF NOT EXISTS: a file from before the index gets it here, once.
    for (const DataField &f : schema.fields()) {
        if (!f.indexed || !columns.contains(f.name.toLower()))
            continue;
        QStringList indexed{q(f.name)};
        for (const QString &with : f.indexedWith) {
            if (columns.contains(with.toLower()))
                indexed << q(with);
        }
        run(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                .arg(q(schema.name + u'_' + f.name), q(schema.name), indexed.join(u',')));
    }
    m_knownColumns.insert(schema.name, columns);
}

SqlParam SQLStorage::toParam(const Value &v)
{
    switch (v.type()) {
    case Value::Type::Null: return QStringLiteral("NULL");
    case Value::Type::String:
        return v.toStringValue() == QLatin1String("null") ? QStringLiteral("NULL") : v.toStringValue();
    case Value::Type::DateTime: return StorageFormat::formatDate(v.toDateTime());
    case Value::Type::Object: return v.toObject()->id();
    case Value::Type::Bool: return qint64(v.toBool() ? 1 : 0);
    case Value::Type::Int: return v.toInt();
    case Value::Type::Double: return v.toDouble();
    case Value::Type::List:
    case Value::Type::Set: {
        QStringList ids;
        for (const Value &id : v.toList())
            ids << (id.isObject() ? id.toObject()->id() : id.toText());
        return ids.join(u',');
    }
    default: return v.toText();
    }
}

struct SQLStorage::Upsert
{
    QStringList columns; // the schema's field names it was made for
    QString sql;
    SqlStatement statement; // prepared on first use
    QList<QByteArray> buffers; // each column's bound text, reused record after record
    // Field index by exact name; only used when no two fields differ just in case.
    QHash<QString, int> fieldByName;
    bool caseVariants = false;
    int idField = -1;
};

SQLStorage::Upsert &SQLStorage::upsertFor(const ObjectSchema &schema)
{
    const QList<DataField> &fields = schema.fields();
    std::shared_ptr<Upsert> &cached = m_upserts[schema.name];
    if (cached && cached->columns.size() == fields.size()) {
        bool same = true;
        for (qsizetype i = 0; same && i < fields.size(); ++i)
            same = cached->columns[i] == fields[i].name;
        if (same)
            return *cached;
    }
    auto made = std::make_shared<Upsert>();
    QStringList quoted;
    QStringList placeholders;
    QStringList updates;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString &c = fields[i].name;
        made->columns << c;
        made->caseVariants = made->caseVariants || schema.indexOfField(c) != i;
        made->fieldByName.insert(c, int(i));
        if (c.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
            made->idField = int(i);
        quoted << q(c);
        placeholders << QStringLiteral("?");
        if (c != QLatin1String("ID"))
            updates << QStringLiteral("%1=excluded.%1").arg(q(c));
    }
    // One statement that overwrites an existing row field by field or adds a missing one.
    made->sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT(\"ID\") DO ")
                    .arg(q(schema.name), quoted.join(u','), placeholders.join(u','));
    made->sql += updates.isEmpty() ? QStringLiteral("NOTHING") : QStringLiteral("UPDATE SET ") + updates.join(u',');
    cached = std::move(made);
    return *cached;
}

namespace {

// Binds what toParam() gives, without the detour through QVariant. Text is
// written as UTF-8 into `buffer`, which must outlive the statement's run.
void bindValue(SqlStatement &statement, int index, const Value &v, QByteArray &buffer)
{
    QString text;
    switch (v.type()) {
    case Value::Type::Bool: statement.bindInt(index, v.toBool() ? 1 : 0); return;
    case Value::Type::Int: statement.bindInt(index, v.toInt()); return;
    case Value::Type::Double: statement.bindDouble(index, v.toDouble()); return;
    case Value::Type::String:
        text = v.toStringValue();
        if (text == QLatin1String("null"))
            text = QStringLiteral("NULL");
        break;
    case Value::Type::DateTime: text = StorageFormat::formatDate(v.toDateTime()); break;
    default: text = SQLStorage::toParam(v).toString(); break;
    }
    // Stateless: each text ends where it ends, as toUtf8() writes it.
    QStringEncoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const qsizetype room = utf8.requiredSpace(text.size());
    if (buffer.size() < room)
        buffer.resize(room);
    const char *end = utf8.appendToBuffer(buffer.data(), text);
    if (utf8.hasError()) {
        // A lone surrogate: the encoder writes U+FFFD where toUtf8() writes '?'.
        buffer = text.toUtf8();
        end = buffer.constData() + buffer.size();
    }
    statement.bindUtf8(index, QByteArrayView(buffer.constData(), end - buffer.constData()));
}

} // namespace

bool SQLStorage::writeObject(const DataObjectPtr &object)
{
    const SchemaPtr schema = object->schema();
    if (!schema || !schema->hasName()) {
        // Skipped on purpose (a class this build does not know), not a failed write:
        // one unknown class must not hold back the rest of a merge.
        Ombrel::error(QStringLiteral("Schema not found, can't write object"));
        return true;
    }
    const QList<DataField> &fields = schema->fields();
    Upsert &upsert = upsertFor(*schema);
    // Each field's value, the last key that matches its name in any case winning.
    QVarLengthArray<const Value *, 16> values(fields.size(), nullptr);
    if (upsert.caseVariants) {
        for (qsizetype i = 0; i < fields.size(); ++i)
            values[i] = object->rawValue(fields[i].name);
    } else {
        for (const auto &[key, value] : object->values()) {
            const auto exact = upsert.fieldByName.constFind(key);
            if (exact != upsert.fieldByName.cend()) {
                values[*exact] = &value;
                continue;
            }
            for (qsizetype i = 0; i < fields.size(); ++i) {
                if (fields[i].name.compare(key, Qt::CaseInsensitive) == 0)
                    values[i] = &value;
            }
        }
    }
    // What object->id() reads: the last "ID" key in any case.
    if (!m_markedWhole && upsert.idField < 0) {
        changed(schema->name, object->id());
    } else if (!m_markedWhole) {
        const Value *id = values[upsert.idField];
        changed(schema->name, id && !id->isNull() ? id->toText() : QString());
    }
    Ombrel::log(upsert.sql, LogLevel::DEBUG);
    try {
        if (upsert.statement.isNull())
            upsert.statement = m_db->statement(upsert.sql);
        static const Value null;
        upsert.buffers.resize(fields.size());
        for (qsizetype i = 0; i < fields.size(); ++i)
            bindValue(upsert.statement, int(i + 1), values[i] ? *values[i] : null, upsert.buffers[i]);
        upsert.statement.run();
        return true;
    } catch (const std::exception &e) {
        Ombrel::error(e);
        return false;
    }
}

bool SQLStorage::append(const DataSet &dataSet)
{
    try {
        confirmTables(dataSet.schemas);
    } catch (const std::exception &e) {
        Ombrel::error(e);
        return false;
    }
    bool allWritten = true;
    bool rolledBack = false;
    // Naming each record of a large merge would only push the journal past
    // what it keeps; readers rebuild either way. Marked once the rows are in.
    const bool whole = beyondJournal(dataSet.objects.size());
    const QScopedValueRollback markedWhole(m_markedWhole, whole);
    const auto markWhole = qScopeGuard([this, whole] {
        if (whole)
            changed();
    });
    {
        Transaction tx(*m_db);
        for (const DataObjectPtr &object : dataSet.objects) {
            allWritten = writeObject(object) && allWritten;
            // Some failures (a full disk, a trigger's ROLLBACK) undo the whole
            // transaction, taking the earlier rows with it.
            if (tx.owner && !m_db->inTransaction()) {
                rolledBack = true;
                break;
            }
        }
        if (!rolledBack && !tx.commit())
            return false;
    }
    if (rolledBack) {
        Ombrel::error(QStringLiteral("The write was rolled back; writing each record on its own"));
        allWritten = true;
        for (const DataObjectPtr &object : dataSet.objects)
            allWritten = writeObject(object) && allWritten;
    }
    return allWritten;
}

QString SQLStorage::whereClause(const Query &query, QList<SqlParam> &params) const
{
    QStringList parts;
    for (const Query::Condition &c : query.conditions()) {
        if (c.type == Query::Type::NONE || !c.comparison)
            continue;
        auto param = [](const Value &v) { return v.isObject() ? SqlParam(v.toObject()->id()) : toParam(v); };
        switch (*c.comparison) {
        case Query::Comparison::EQUAL:
        case Query::Comparison::NOT_EQUAL:
            parts << QStringLiteral("%1 %2 ?").arg(q(c.field), *c.comparison == Query::Comparison::EQUAL
                                                                   ? QStringLiteral("=")
                                                                   : QStringLiteral("!="));
            params << param(c.value);
            break;
        case Query::Comparison::IN: {
            QStringList marks;
            for (const Value &v : c.value.toList()) {
                marks << QStringLiteral("?");
                params << param(v);
            }
            parts << QStringLiteral("%1 IN (%2)").arg(q(c.field), marks.join(u','));
            break;
        }
        }
    }
    return parts.isEmpty() ? QString() : QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
}

namespace {

// One schema field and the result column it is read from.
struct ColumnField
{
    const DataField *field;
    int column;
    bool checked; // setValue()'s checks hold for it on the query's schema
};

// A cell's text as it reads back: SQLite's own text, numbers as the program prints them.
QString cellText(const SqlCursor &row, int column)
{
    switch (row.type(column)) {
    case SqlCursor::Type::Integer: return QString::number(row.toInt(column));
    case SqlCursor::Type::Real: return Value(row.toDouble(column)).toText();
    case SqlCursor::Type::Null: return QString();
    default: return row.toText(column);
    }
}

// A cell as the field's value; false when the record keeps no value for it.
// Texts read as dates in one query: the same text is the same date (a
// date-only field, a meeting's day), and each reading costs a zone lookup.
using DateCache = QHash<QString, std::optional<DateTime>>;

bool propertyValue(const DataField &f, const SqlCursor &row, int column, const QString &text,
                   QStringList &errors, DateCache &dates, Value &value)
{
    const SqlCursor::Type type = row.type(column);
    const bool isText = type == SqlCursor::Type::Text;
    // Upper case never makes a text shorter: only a short one can read "NULL".
    if (text.size() <= 4 && text.toUpper() == QLatin1String("NULL"))
        return false;
    switch (f.dataType.value_or(DataType::String)) {
    case DataType::Date: {
        auto known = dates.constFind(text);
        if (known == dates.cend())
            known = dates.insert(text, StorageFormat::parseDate(text));
        if (*known) {
            value = **known;
        } else if (auto iso = DateTime::parseIso(text)) {
            value = iso->withoutFractions();
        } else {
            errors << QStringLiteral("couldn't parse date: ") + text;
            value = text;
        }
        break;
    }
    case DataType::Long:
        if (auto b = BigInt::parse(text))
            value = *b;
        else
            value = text;
        break;
    case DataType::Bool:
        if (isText)
            value = text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        else if (type == SqlCursor::Type::Blob)
            value = row.toBlob(column).toDouble() != 0;
        else
            value = row.toDouble(column) != 0;
        break;
    case DataType::String: value = text; break;
    case DataType::Int:
    case DataType::Double:
        if (type == SqlCursor::Type::Integer)
            value = row.toInt(column);
        else if (type == SqlCursor::Type::Real)
            value = row.toDouble(column);
        else
            value = text;
        break;
    }
    if (!f.dataType && !isText) {
        if (type == SqlCursor::Type::Real)
            value = row.toDouble(column);
        else if (type == SqlCursor::Type::Blob)
            value = row.toBlob(column).toLongLong();
        else
            value = row.toInt(column);
    }
    return true;
}

QStringList fieldNames(const QList<const DataField *> &fields)
{
    QStringList names;
    for (const DataField *f : fields)
        names << f->name;
    return names;
}

} // namespace

// Fetches a record at a time while few are asked for (a list showing its
// first tiles), then the rest of the query's records at once (a search
// going through all of them). What it fetched serves the record's copies
// too, until the store changes: a record written since comes as it is now.
class SQLStorage::Deferred : public DeferredValues
{
public:
    Deferred(std::weak_ptr<SQLStorage *> store, const Query &query, QList<const DataField *> fields)
        : DeferredValues(fieldNames(fields)), m_store(std::move(store)), m_query(query), m_fields(std::move(fields)),
          m_at(ObjectStore::changeCount())
    {
        m_query.readingFirst({});
    }

    ValueMap fetch(const QString &id) override
    {
        const std::shared_ptr<SQLStorage *> store = m_store.lock();
        if (!store || id.isEmpty())
            return {};
        if (m_at != ObjectStore::changeCount()) {
            m_known.clear();
            m_single = 0;
            m_whole = false;
            m_at = ObjectStore::changeCount();
        }
        auto known = m_known.constFind(id);
        if (known == m_known.cend() && !m_whole && ++m_single > kSingles) {
            m_known = (*store)->readFields(m_query, m_fields);
            m_whole = true;
            known = m_known.constFind(id);
        }
        if (known == m_known.cend()) {
            const Query one = Query(m_query.className()).where(QStringLiteral("ID")).equalTo(id);
            known = m_known.insert(id, (*store)->readFields(one, m_fields).value(id));
        }
        return *known;
    }

private:
    static constexpr int kSingles = 256;
    std::weak_ptr<SQLStorage *> m_store;
    Query m_query;
    QList<const DataField *> m_fields; // the schema outlives its records
    QHash<QString, ValueMap> m_known;  // by ID, as fetched since m_at
    quint64 m_at;                      // the store's change count they are from
    int m_single = 0;
    bool m_whole = false;
};

QHash<QString, ValueMap> SQLStorage::readFields(const Query &query, const QList<const DataField *> &fields)
{
    QHash<QString, ValueMap> out;
    QStringList names{q(QStringLiteral("ID"))};
    for (const DataField *f : fields)
        names << q(f->name);
    QList<SqlParam> params;
    const QString sql = QStringLiteral("SELECT %1 FROM %2").arg(names.join(u','), q(query.className()))
                        + whereClause(query, params);
    Ombrel::log(sql, LogLevel::DEBUG);
    QStringList errors;
    try {
        DateCache dates;
        SqlCursor row = m_db->query(sql, params);
        while (row.next()) {
            ValueMap values;
            for (int i = 0; i < fields.size(); ++i) {
                const DataField &f = *fields[i];
                const int column = i + 1;
                if (row.type(column) == SqlCursor::Type::Null)
                    continue;
                const QString text = cellText(row, column);
                if (text == QLatin1String("NULL"))
                    continue;
                Value value = text;
                if (f.type == FieldType::Proprerty && !propertyValue(f, row, column, text, errors, dates, value))
                    continue;
                values.insert(f.name, value);
            }
            out.insert(cellText(row, 0), values);
        }
    } catch (const std::exception &e) {
        Ombrel::error(e);
    }
    for (const QString &e : std::as_const(errors))
        Ombrel::error(e);
    return out;
}

DataSet SQLStorage::readClass(const Query &query)
{
    const SchemaPtr schema = Ombrel::getSchema(query.className());
    if (!schema) {
        Ombrel::error(QStringLiteral("Schema not found when reading: ") + query.className());
        return DataSet();
    }
    const bool sorted = query.sort() != Query::Sort::NONE && !query.sortField().isEmpty();
    const bool descending = query.sort() == Query::Sort::DECENDING;
    // Dates are stored as text that does not sort in time order ("Wed Jan 1
    // 2025" < "Mon Feb 5 2024" only by accident), so they are ordered here.
    const DataField *dateSort = nullptr;
    if (sorted) {
        for (const DataField &f : schema->fields())
            if (f.name == query.sortField() && f.dataType == DataType::Date)
                dateSort = &f;
    }
    // Fields left to be fetched when first asked for: plain values the table
    // has, never the ID or the sort key.
    QList<const DataField *> deferred;
    const QSet<QString> tableColumns = m_knownColumns.value(schema->name);
    if (!query.firstRead().isEmpty()) {
        for (const DataField &f : schema->fields()) {
            if (schema->getFieldByName(f.name) == &f && !f.isToMany() && tableColumns.contains(f.name.toLower())
                && !query.firstRead().contains(f.name, Qt::CaseInsensitive)
                && f.name.compare(QLatin1String("ID"), Qt::CaseInsensitive) != 0
                && f.name.compare(query.sortField(), Qt::CaseInsensitive) != 0)
                deferred << &f;
        }
    }
    QString selected = QStringLiteral("*");
    if (!deferred.isEmpty()) {
        QStringList names;
        QSet<QString> seen;
        for (const DataField &f : schema->fields()) {
            const QString lower = f.name.toLower();
            if (seen.contains(lower) || !tableColumns.contains(lower)
                || std::any_of(deferred.cbegin(), deferred.cend(),
                               [&f](const DataField *d) { return d->name.compare(f.name, Qt::CaseInsensitive) == 0; }))
                continue;
            seen.insert(lower);
            names << q(f.name);
        }
        if (seen.contains(QStringLiteral("id")))
            selected = names.join(u',');
        else
            deferred.clear();
    }
    QList<SqlParam> params;
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(selected, q(schema->name)) + whereClause(query, params);
    if (sorted && !dateSort) {
        sql += QStringLiteral(" ORDER BY %1 %2").arg(q(query.sortField()), descending ? QStringLiteral("DESC") : QStringLiteral("ASC"));
    } else if (std::any_of(query.conditions().cbegin(), query.conditions().cend(), [&schema](const Query::Condition &c) {
                   const DataField *f = schema->getFieldByName(c.field);
                   return f && f->indexed;
               })) {
        // In the table's order, as when there was no index to go by.
        sql += QStringLiteral(" ORDER BY rowid");
    }
    if (query.hasLimit() && !dateSort)
        sql += QStringLiteral(" LIMIT 1");

    Ombrel::log(sql, LogLevel::DEBUG);
    SqlCursor row = m_db->query(sql, params);
    const QStringList columns = row.columns();
    QHash<QString, int> columnIndex;
    for (int i = 0; i < columns.size(); ++i)
        columnIndex.insert(columns[i].toLower(), i);
    QList<ColumnField> read;
    for (const DataField &f : schema->fields()) {
        const int index = columnIndex.value(f.name.toLower(), -1);
        if (index >= 0)
            read.append({&f, index, schema->getFieldByName(f.name) == &f && !f.isToMany()});
    }

    const bool logRows = Ombrel::isLogged(LogLevel::DEBUG);
    QStringList rowLines; // logged before what the records' reading reports, as the rows come first
    QStringList errors;
    DateCache dates;
    DataSet out({}, {schema});
    // Built for the class name as the registry has it; a record reports the
    // schema it resolves to, looked up once.
    bool sameSchema = false;
    bool first = true;
    std::shared_ptr<Deferred> later;
    while (row.next()) {
        if (logRows) {
            QStringList cells;
            for (int c = 0; c < columns.size(); ++c)
                cells << (row.type(c) == SqlCursor::Type::Null ? QStringLiteral("null") : cellText(row, c));
            rowLines << cells.join(QStringLiteral(", "));
        }
        DataObjectPtr object = Ombrel::getObjectInstance(schema->name);
        if (first) {
            sameSchema = object->schema() == schema;
            first = false;
        } else if (sameSchema) {
            object->setSchema(schema);
        }
        for (const ColumnField &cf : std::as_const(read)) {
            const DataField &f = *cf.field;
            const SqlCursor::Type type = row.type(cf.column);
            if (type == SqlCursor::Type::Null)
                continue;
            QString text;
            if (type == SqlCursor::Type::Text) {
                const QByteArrayView utf8 = row.utf8(cf.column);
                // How an absent value is written: known before making a string of it.
                if (utf8 == QByteArrayView("NULL"))
                    continue;
                text = utf8Text(utf8);
            } else {
                text = cellText(row, cf.column);
                if (text == QLatin1String("NULL"))
                    continue;
            }
            if (f.type == FieldType::Proprerty) {
                Value value;
                if (!propertyValue(f, row, cf.column, text, errors, dates, value))
                    continue;
                if (cf.checked && sameSchema)
                    object->setCheckedValue(f.name, value);
                else
                    object->setValue(f.name, value, false);
            } else if (f.type == FieldType::HasOne) {
                if (cf.checked && sameSchema)
                    object->setCheckedValue(f.name, text);
                else
                    object->setValue(f.name, text, false);
            } else {
                for (const QString &id : text.split(u','))
                    object->add(f.name, id);
            }
        }
        // Only where the fetched values can go in as read rows' values do.
        if (!deferred.isEmpty() && sameSchema) {
            if (!later)
                later = std::make_shared<Deferred>(m_self, query, deferred);
            object->deferValues(later);
        }
        out.objects.append(std::move(object));
    }
    if (logRows) {
        if (rowLines.isEmpty()) {
            Ombrel::log(QStringLiteral("Empty result"), LogLevel::DEBUG);
        } else {
            Ombrel::log(columns.join(QStringLiteral(", ")), LogLevel::DEBUG);
            Ombrel::log(QStringLiteral("----------------"), LogLevel::DEBUG);
            for (const QString &line : std::as_const(rowLines))
                Ombrel::log(line, LogLevel::DEBUG);
        }
    }
    for (const QString &e : std::as_const(errors))
        Ombrel::error(e);
    if (dateSort) {
        // As SQL orders them: missing (and unreadable) dates count as the smallest.
        const QString field = dateSort->name;
        const auto key = [&field](const DataObjectPtr &o) -> std::optional<DateTime> {
            const Value *v = o->rawValue(field);
            return v && v->isDateTime() ? std::optional<DateTime>(v->toDateTime()) : std::nullopt;
        };
        QList<std::pair<std::optional<DateTime>, DataObjectPtr>> keyed;
        keyed.reserve(out.objects.size());
        for (const DataObjectPtr &o : std::as_const(out.objects))
            keyed.append({key(o), o});
        std::stable_sort(keyed.begin(), keyed.end(), [descending](const auto &a, const auto &b) {
            return descending ? b.first < a.first : a.first < b.first;
        });
        out.objects.clear();
        for (const auto &[k, o] : std::as_const(keyed)) {
            out.objects.append(o);
            if (query.hasLimit())
                break;
        }
    }
    return out;
}

DataSet SQLStorage::read(const Query &query)
{
    confirmAllTables();
    if (query.hasClass())
        return readClass(query);
    DataSet merged;
    for (const SchemaPtr &schema : Ombrel::getSchemas()) {
        if (!schema->hasName())
            continue;
        const DataSet part = readClass(query.forClass(schema->name));
        merged.mergeSchemas(part);
        merged.mergeObjects(part);
    }
    return merged;
}

bool SQLStorage::removeRows(const DataSet &dataSet)
{
    QHash<QString, QStringList> idsByClass;
    QStringList order;
    for (const DataObjectPtr &o : dataSet.objects) {
        const QString cls = o->getClassName();
        if (!idsByClass.contains(cls))
            order << cls;
        idsByClass[cls] << o->id();
    }
    constexpr qsizetype chunk = 500;
    for (const QString &cls : std::as_const(order)) {
        const QStringList &ids = idsByClass[cls];
        for (qsizetype start = 0; start < ids.size(); start += chunk) {
            const QStringList part = ids.mid(start, chunk);
            QStringList marks;
            QList<SqlParam> params;
            for (const QString &id : part) {
                marks << QStringLiteral("?");
                params << id;
                changed(cls, id);
            }
            // After a failure SQLite may have ended the transaction: going on
            // would commit the rest statement by statement.
            if (!run(QStringLiteral("DELETE FROM %1 WHERE \"ID\" IN (%2)").arg(q(cls), marks.join(u',')), params))
                return false;
        }
    }
    return true;
}

bool SQLStorage::remove(const DataSet &dataSet)
{
    return replace(dataSet, DataSet());
}

bool SQLStorage::replace(const DataSet &removed, const DataSet &added)
{
    try {
        confirmAllTables();
        confirmTables(added.schemas);
    } catch (const std::exception &e) {
        Ombrel::error(e);
        return false;
    }
    Transaction tx(*m_db);
    bool done = removeRows(removed);
    for (qsizetype i = 0; done && i < added.objects.size(); ++i)
        done = writeObject(added.objects[i]);
    if (!done) {
        tx.rollback();
        return false;
    }
    return tx.commit();
}

void SQLStorage::clear()
{
    changed();
    confirmAllTables();
    Transaction tx(*m_db);
    for (const SchemaPtr &schema : Ombrel::getSchemas()) {
        if (schema->hasName())
            run(QStringLiteral("DELETE FROM %1").arg(q(schema->name)));
    }
}

qint64 SQLStorage::count(const Query &query)
{
    confirmAllTables();
    if (!query.hasClass()) {
        qint64 total = 0;
        for (const SchemaPtr &schema : Ombrel::getSchemas()) {
            if (schema->hasName())
                total += count(query.forClass(schema->name));
        }
        return total;
    }
    try {
        QList<SqlParam> params;
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1").arg(q(query.className())) + whereClause(query, params);
        const SqlResult result = select(sql, params);
        if (result.rows.isEmpty() || result.rows.first().isEmpty())
            return 0;
        const QVariant &v = result.rows.first().first();
        switch (v.typeId()) {
        case QMetaType::LongLong: return v.toLongLong();
        case QMetaType::Double: return qint64(v.toDouble());
        case QMetaType::QString: return v.toString().toLongLong();
        default: return 0;
        }
    } catch (const std::exception &e) {
        Ombrel::error(e);
        return 0;
    }
}

} // namespace ombrel

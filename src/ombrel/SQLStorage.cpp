#include "SQLStorage.h"

#include "DatePattern.h"
#include "Ombrel.h"
#include "StorageFormat.h"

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

QString SQLStorage::upsertStatement(const ObjectSchema &schema)
{
    QStringList columns;
    for (const DataField &f : schema.fields())
        columns << f.name;
    const QString key = schema.name + u'\x1f' + columns.join(u'\x1f');
    auto it = m_upserts.constFind(key);
    if (it != m_upserts.cend())
        return *it;
    QStringList quoted;
    QStringList placeholders;
    QStringList updates;
    for (const QString &c : std::as_const(columns)) {
        quoted << q(c);
        placeholders << QStringLiteral("?");
        if (c != QLatin1String("ID"))
            updates << QStringLiteral("%1=excluded.%1").arg(q(c));
    }
    // One statement that overwrites an existing row field by field or adds a missing one.
    QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT(\"ID\") DO ")
                      .arg(q(schema.name), quoted.join(u','), placeholders.join(u','));
    sql += updates.isEmpty() ? QStringLiteral("NOTHING") : QStringLiteral("UPDATE SET ") + updates.join(u',');
    m_upserts.insert(key, sql);
    return sql;
}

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
    QList<SqlParam> params;
    params.reserve(fields.size());
    for (const DataField &f : fields) {
        const Value *v = object->rawValue(f.name);
        params << toParam(v ? *v : Value());
    }
    const QString sql = upsertStatement(*schema);
    changed(schema->name, object->id());
    return run(sql, params);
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

DataObjectPtr SQLStorage::recordFromRow(const QString &className, const ObjectSchema &schema,
                                        const QHash<QString, int> &columnIndex, const QList<QVariant> &row)
{
    DataObjectPtr object = Ombrel::getObjectInstance(className);
    for (const DataField &f : schema.fields()) {
        const int index = columnIndex.value(f.name.toLower(), -1);
        if (index < 0)
            continue;
        const QVariant &cell = row[index];
        if (cell.isNull())
            continue;
        const bool isText = cell.typeId() == QMetaType::QString;
        const QString text = isText ? cell.toString() : variantText(cell);
        if (text == QLatin1String("NULL"))
            continue;
        if (f.type == FieldType::Proprerty) {
            if (text.toUpper() == QLatin1String("NULL"))
                continue;
            Value value;
            switch (f.dataType.value_or(DataType::String)) {
            case DataType::Date:
                if (auto d = StorageFormat::parseDate(text)) {
                    value = *d;
                } else if (auto iso = DateTime::parseIso(text)) {
                    value = *iso;
                } else {
                    Ombrel::error(QStringLiteral("couldn't parse date: ") + text);
                    value = text;
                }
                break;
            case DataType::Long:
                if (auto b = BigInt::parse(text))
                    value = *b;
                else
                    value = text;
                break;
            case DataType::Bool:
                value = isText ? text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
                               : cell.toDouble() != 0;
                break;
            case DataType::String: value = text; break;
            case DataType::Int:
            case DataType::Double:
                if (cell.typeId() == QMetaType::LongLong)
                    value = cell.toLongLong();
                else if (cell.typeId() == QMetaType::Double)
                    value = cell.toDouble();
                else
                    value = text;
                break;
            }
            if (!f.dataType && !isText)
                value = cell.typeId() == QMetaType::Double ? Value(cell.toDouble()) : Value(cell.toLongLong());
            object->setValue(f.name, value, false);
        } else if (f.type == FieldType::HasOne) {
            object->setValue(f.name, text, false);
        } else {
            for (const QString &id : text.split(u','))
                object->add(f.name, id);
        }
    }
    return object;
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
    QList<SqlParam> params;
    QString sql = QStringLiteral("SELECT * FROM %1").arg(q(schema->name)) + whereClause(query, params);
    if (sorted && !dateSort)
        sql += QStringLiteral(" ORDER BY %1 %2").arg(q(query.sortField()), descending ? QStringLiteral("DESC") : QStringLiteral("ASC"));
    if (query.hasLimit() && !dateSort)
        sql += QStringLiteral(" LIMIT 1");

    const SqlResult result = select(sql, params);
    QHash<QString, int> columnIndex;
    for (int i = 0; i < result.columns.size(); ++i)
        columnIndex.insert(result.columns[i].toLower(), i);

    DataSet out({}, {schema});
    out.objects.reserve(result.rows.size());
    for (const auto &row : result.rows)
        out.objects.append(recordFromRow(schema->name, *schema, columnIndex, row));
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

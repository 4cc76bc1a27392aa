/*
 * Translates data sets between their JSON form, where values sit under numbered field positions,
 * and records keyed by field name. On the way in, parse() bounds the shape of the text before
 * reading it, checks the metadata, turns each schema into a position table, and then resolves the
 * objects against those tables. A data set that breaks a rule ends in a BadDataSet exception, so
 * no partial result comes out. On the way out, build() first settles the schema of each class,
 * including fields only the records know, and then writes the values at the positions those
 * schemas give.
 */
#include "WireFormat.h"

#include "BuiltinSchemas.h"
#include "DateTime.h"
#include "StorageFormat.h"
#include "Utf8.h"

#include <QHash>
#include <QRegularExpression>

namespace qserver::WireFormat {

namespace {

// Both limits are compared with QString::size(), so they count UTF-16 units, not bytes: a
// character outside the basic plane counts as two.
constexpr qsizetype maxNameLength = 128;
constexpr qsizetype maxIdLength = 256;

const QStringList &states()
{
    static const QStringList s{"CREATED", "UPDATED", "SYNCED", "DELETED"};
    return s;
}

// The reader keeps object members in order and finds each new member by a
// linear search, so an object's cost grows with the square of its size: the
// sum of those squares is bounded along with the nesting depth. The number of
// values is bounded too: each takes some 16 bytes or more once read, far more
// than the two bytes of "0," in the body.
bool shapeWithin(const QByteArray &bytes, int maxDepth)
{
    // A single object of 14,142 members costs 199,996,164 and passes, while 14,143 members cost
    // 200,024,449 and are refused. Smaller objects add up: 200 objects of 1,000 members just reach
    // the bound.
    constexpr quint64 maxMemberCost = 200'000'000;
    constexpr quint64 maxValues = 2'000'000;
    // Starts at one for the root; each comma and each opening bracket then adds one. "[1,2]" gives
    // 3: the array and its two numbers. An empty array or object counts one too many, which errs
    // on the strict side.
    quint64 values = 1;
    std::vector<quint64> members; // per open level: members so far, or ~0 for an array
    quint64 cost = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == ',') {
            if (++values > maxValues)
                return false;
        } else if (c == '[' || c == '{') {
            // The depth is tested before the push, so exactly maxDepth open levels are allowed and
            // the next opening bracket is refused.
            if (int(members.size()) >= maxDepth || ++values > maxValues)
                return false;
            members.push_back(c == '{' ? 0 : ~quint64(0));
        } else if (c == ':') {
            // Members are counted by their colons, not by commas, so the last member counts and an
            // empty object stays at zero. A repeated name counts each time.
            if (!members.empty() && members.back() != ~quint64(0))
                ++members.back();
        } else if (c == ']' || c == '}') {
            if (members.empty())
                return true; // malformed: the parser says so
            const quint64 n = members.back();
            members.pop_back();
            if (n != ~quint64(0) && (cost += n * n) > maxMemberCost)
                return false;
        }
    }
    for (const quint64 n : members) { // unclosed: still read up to the end
        if (n != ~quint64(0) && (cost += n * n) > maxMemberCost)
            return false;
    }
    return true;
}

// The value must already be known to be a string: get_ref throws the JSON library's own type error
// otherwise, not BadDataSet. Callers therefore test is_string() first.
QString text(const Json &value)
{
    return ombrel::utf8Text(value.get_ref<const std::string &>());
}

// Never returns, so code after a failed check can rely on the condition, for instance by
// dereferencing an iterator or optional just tested.
[[noreturn]] void refuse(const QString &why)
{
    throw BadDataSet(why.toStdString());
}

// Tells only whether the member is there; a null counts as present, and its type is for the caller
// to check. The reference points into `object`, which has to outlive it.
const Json &member(const Json &object, const char *name, const QString &where)
{
    const auto it = object.find(name);
    if (it == object.end())
        refuse(QStringLiteral("%1 has no \"%2\"").arg(where, QLatin1String(name)));
    return *it;
}

Json field(const QString &name, const QString &dataType)
{
    Json f = Json::object();
    f["name"] = name.toStdString();
    f["dataType"] = dataType.toStdString();
    return f;
}

// What a field position may hold, from the sender's field object.
struct FieldKind
{
    enum Check { Any, Date, Bool, Int, Double, Long, One, Many };
    Check check = Any;
};

// The relation in "type" is looked at before "dataType": a field with type "HasMany" and dataType
// "Date" holds record IDs. An unknown data type gives Any, so its values pass unchecked. Both
// members must be text if present, or value() throws the library's type error; parseSchema sees to
// that.
FieldKind kindOf(const Json &fieldObject)
{
    const std::string type = fieldObject.value("type", std::string());
    if (type == "HasOne")
        return {FieldKind::One};
    if (type == "HasMany" || type == "ManyMany")
        return {FieldKind::Many};
    const std::string dataType = fieldObject.value("dataType", std::string());
    if (dataType == "Date")
        return {FieldKind::Date};
    if (dataType == "Bool")
        return {FieldKind::Bool};
    if (dataType == "Int")
        return {FieldKind::Int};
    if (dataType == "Double")
        return {FieldKind::Double};
    if (dataType == "Long")
        return {FieldKind::Long};
    return {FieldKind::Any};
}

struct ParsedSchema
{
    WireSchema schema;
    // Grows in step with schema.fields and schema.fieldNames, so one index is valid in all three.
    std::vector<FieldKind> kinds; // by position
};

ParsedSchema parseSchema(const Json &object, qsizetype index)
{
    const QString where = QStringLiteral("schema %1").arg(index);
    if (!object.is_object())
        refuse(where + QStringLiteral(" is not an object"));
    const Json &name = member(object, "name", where);
    if (!name.is_string() || name.get<std::string>().empty() || text(name).size() > maxNameLength)
        refuse(where + QStringLiteral(" has no usable name"));
    const Json &fields = member(object, "fields", where);
    if (!fields.is_array())
        refuse(where + QStringLiteral(" has no field list"));
    // Positions 0 and 1 are read as ID and State whatever the list says, so a
    // list that does not start with them shifts every other field.
    if (fields.size() < 2 || !fields[0].is_object() || !fields[1].is_object()
        || fields[0].value("name", Json()) != "ID" || fields[1].value("name", Json()) != "State")
        refuse(where + QStringLiteral(" must begin with the fields \"ID\" and \"State\""));

    ParsedSchema parsed;
    WireSchema &schema = parsed.schema;
    // Filled through this non-const pointer and then handed over as a pointer to const, so the
    // records that share the set cannot change it for one another.
    auto senderFields = std::make_shared<QSet<QString>>();
    schema.name = text(name);
    // Positions count as a reader counts them: "ID" and "State" first, then
    // each field whose exact name is not there yet.
    schema.fields.push_back(field(QStringLiteral("ID"), QStringLiteral("String")));
    schema.fields.push_back(field(QStringLiteral("State"), QStringLiteral("String")));
    schema.fieldNames = {QStringLiteral("ID"), QStringLiteral("State")};
    parsed.kinds = {FieldKind{}, FieldKind{}};
    QSet<QString> seen{QStringLiteral("ID"), QStringLiteral("State")};
    // The first two entries go through the loop as well: they are checked like the others, then
    // skipped as already seen. The sender's own description of them is dropped in favour of the
    // String fields above.
    for (const Json &f : fields) {
        if (!f.is_object())
            refuse(where + QStringLiteral(" has a field that is not an object"));
        const auto fname = f.find("name");
        const auto ftype = f.find("dataType");
        if (fname == f.end() || !fname->is_string() || fname->get<std::string>().empty()
            || text(*fname).size() > maxNameLength)
            refuse(where + QStringLiteral(" has a field without a usable name"));
        if (ftype == f.end() || !ftype->is_string() || ftype->get<std::string>().empty())
            refuse(where + QStringLiteral(" has a field without a data type"));
        // These may be absent, but a null is refused like any other value that is not text. kindOf
        // reads "type" as a string and depends on this check.
        for (const char *optional : {"type", "otherField"}) {
            const auto it = f.find(optional);
            if (it != f.end() && !it->is_string())
                refuse(where + QStringLiteral(" has a field whose \"%1\" is not text").arg(QLatin1String(optional)));
        }
        const QString n = text(*fname);
        // A repeated name takes no position. The list ID, State, Name, Name, Age puts Name at 2
        // and Age at 3, so a record's "3" means Age. The comparison is case-sensitive.
        if (seen.contains(n))
            continue;
        seen.insert(n);
        // Only these four members are carried over; whatever else the sender put into the field
        // object is dropped.
        Json kept = Json::object();
        for (const char *key : {"name", "dataType", "type", "otherField"}) {
            const auto it = f.find(key);
            if (it != f.end())
                kept[key] = *it;
        }
        parsed.kinds.push_back(kindOf(kept));
        schema.fields.push_back(std::move(kept));
        schema.fieldNames << n;
        senderFields->insert(n);
    }
    schema.senderFields = std::move(senderFields);
    return parsed;
}

// Text beyond the 64-bit range passes too, up to 40 digits, as does text with leading zeros. It is
// only checked here and stays text in the record.
bool isDecimal(const std::string &s)
{
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]{1,40}$"));
    return decimal.match(ombrel::utf8Text(s)).hasMatch();
}

// Null counts as no value; anything else must be what the field declares.
bool valueFits(const Json &value, FieldKind kind)
{
    // parseRecord leaves out nulls before it calls this; a null that got here would fail every
    // kind but Any.
    switch (kind.check) {
    case FieldKind::Any: return true;
    case FieldKind::Date:
        return value.is_string() && ombrel::StorageFormat::parseDate(text(value)).has_value();
    case FieldKind::Bool: return value.is_boolean();
    // The JSON library tells 3 from 3.0 by how the number is written: 3 fits Int and Double, 3.0
    // fits Double only.
    case FieldKind::Int: return value.is_number_integer();
    case FieldKind::Double: return value.is_number();
    case FieldKind::Long: return value.is_number_integer() || (value.is_string() && isDecimal(value.get<std::string>()));
    case FieldKind::One: return value.is_string();
    case FieldKind::Many:
        // A to-many relation may also come as one string instead of an array. An empty array
        // passes, meaning no related records.
        if (value.is_string())
            return true;
        if (!value.is_array())
            return false;
        return std::all_of(value.begin(), value.end(), [](const Json &id) { return id.is_string(); });
    }
    return false;
}

// Completes the sentence "has a ... that is not ..." in parseRecord's refusal, so each text must
// read on from there. valueFits accepts everything for Any, so the last text is only a fallback.
QString expected(FieldKind kind)
{
    switch (kind.check) {
    case FieldKind::Date:
        return QStringLiteral("a date such as \"Tue Mar 5 2024 02:30:00 PM\"");
    case FieldKind::Bool: return QStringLiteral("true or false");
    case FieldKind::Int: return QStringLiteral("a whole number");
    case FieldKind::Double: return QStringLiteral("a number");
    case FieldKind::Long: return QStringLiteral("a whole number or its decimal text");
    case FieldKind::One: return QStringLiteral("a record ID");
    case FieldKind::Many: return QStringLiteral("a list of record IDs");
    case FieldKind::Any: break;
    }
    return QStringLiteral("a value");
}

// Spellings such as "02" or "+2" are refused rather than read as position 2. At most nine digits
// are let through, so the largest result, 999,999,999, fits an int.
std::optional<int> position(const std::string &key)
{
    static const QRegularExpression canonical(QStringLiteral("^(0|[1-9][0-9]{0,8})$"));
    const QString k = ombrel::utf8Text(key);
    if (!canonical.match(k).hasMatch())
        return std::nullopt;
    return k.toInt();
}

// Reads one object by its schema's positions. Members may come in any order, so what depends on
// the whole object, a missing ID or a deleted state, is settled after the loop.
WireRecord parseRecord(const Json &entry, qsizetype index, const std::vector<ParsedSchema> &schemas)
{
    const QString where = QStringLiteral("object %1").arg(index);
    if (!entry.is_object())
        refuse(where + QStringLiteral(" is not an object"));
    const Json &schemaName = member(entry, "schema", where);
    if (!schemaName.is_string())
        refuse(where + QStringLiteral(" names no schema"));
    const QString className = text(schemaName);
    // Points into `schemas`, which must not change while the record is read.
    const ParsedSchema *parsed = nullptr;
    for (const ParsedSchema &s : schemas) { // the last of the same name wins
        if (s.schema.name == className)
            parsed = &s;
    }
    const WireSchema *schema = parsed ? &parsed->schema : nullptr;
    if (!schema)
        refuse(where + QStringLiteral(" names a schema that the data set does not carry"));
    const Json &data = member(entry, "data", where);
    if (!data.is_object())
        refuse(where + QStringLiteral(" has no data object"));

    WireRecord record;
    record.className = className;
    record.senderFields = schema->senderFields;

    bool hasId = false;
    for (auto it = data.begin(); it != data.end(); ++it) {
        const auto pos = position(it.key());
        if (!pos)
            refuse(where + QStringLiteral(" has a data member that is not a field position"));
        // With four field names the valid positions are 0 to 3. The same check keeps the index
        // into `kinds` in range further down.
        if (*pos >= schema->fieldNames.size())
            refuse(where + QStringLiteral(" has a field position beyond its schema"));
        const Json &value = it.value();
        if (*pos == 0) {
            if (!value.is_string() || value.get<std::string>().empty() || text(value).size() > maxIdLength)
                refuse(where + QStringLiteral(" has no usable ID"));
            record.id = text(value);
            hasId = true;
        } else if (*pos == 1) {
            // A null state is treated like a missing one: the record counts as not deleted.
            if (value.is_null())
                continue;
            if (!value.is_string())
                refuse(where + QStringLiteral(" has a state that is not text"));
            // Only the part after the last dot counts, so "State.DELETED" and "DELETED" mean the
            // same. Case matters.
            const QString state = text(value).section(u'.', -1);
            if (!states().contains(state))
                refuse(where + QStringLiteral(" has an unknown state"));
            // CREATED, UPDATED and SYNCED all end up as "not deleted"; the record does not keep
            // which one was sent.
            record.deleted = state == QLatin1String("DELETED");
        } else if (!value.is_null()) {
            // A null leaves no entry in `values`, but the field's name is still in senderFields.
            // That keeps a field sent without a value apart from one the sender's schema does not
            // have.
            if (!valueFits(value, parsed->kinds[size_t(*pos)]))
                refuse(where + QStringLiteral(" has a \"%1\" that is not %2")
                                   .arg(schema->fieldNames[*pos], expected(parsed->kinds[size_t(*pos)])));
            record.values[schema->fieldNames[*pos].toStdString()] = value;
        }
    }
    if (!hasId)
        refuse(where + QStringLiteral(" has no ID"));
    // Values of a deleted record have been checked like any others by now and are dropped only
    // here, because the state may follow them in the object.
    if (record.deleted)
        record.values = Json::object();
    return record;
}

// Only checks: nothing from the metadata is passed on in the IncomingDataSet.
void checkMetaData(const Json &meta)
{
    if (!meta.is_object())
        refuse(QStringLiteral("\"metaData\" is not an object"));
    const QString where = QStringLiteral("\"metaData\"");
    const Json &updateTime = member(meta, "updateTime", where);
    if (!updateTime.is_string() || !ombrel::StorageFormat::parseDate(text(updateTime)))
        refuse(QStringLiteral("\"updateTime\" is not a date such as \"Tue Mar 5 2024 02:30:00 PM\""));
    const Json &version = member(meta, "databaseVersion", where);
    // An integer above the signed 64-bit range turns negative in the conversion and is refused as
    // well. For text, the test is whether versionNumber returned a value at all, so "0" is
    // accepted.
    const bool ok = (version.is_number_integer() && version.get<qint64>() >= 0)
                    || (version.is_string() && versionNumber(text(version)));
    if (!ok)
        refuse(QStringLiteral("\"databaseVersion\" is not a whole number"));
    const auto ombrelVersion = meta.find("ombrelVersion");
    if (ombrelVersion != meta.end() && !ombrelVersion->is_string() && !ombrelVersion->is_null())
        refuse(QStringLiteral("\"ombrelVersion\" is not text"));
}

} // namespace

// The digits are checked one by one because toLongLong alone would also take signs and surrounding
// blanks. "007" gives 7 and "9223372036854775807" is the largest accepted; one more overflows and
// gives nothing.
std::optional<qint64> versionNumber(const QString &digits)
{
    if (digits.isEmpty() || digits.size() > 64
        || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 v = digits.toLongLong(&ok); // not ok beyond the largest
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

std::optional<Json> parseJson(const QByteArray &bytes, int maxDepth)
{
    // Must come before the parse: reading the value is the very cost this scan bounds.
    if (!shapeWithin(bytes, maxDepth))
        return std::nullopt;
    // The last argument turns exceptions off, so malformed text comes back as a discarded value
    // instead of a throw.
    Json value = Json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

IncomingDataSet parse(const QByteArray &bytes)
{
    const std::optional<Json> root = parseJson(bytes);
    if (!root)
        refuse(QStringLiteral("the body is not JSON, or is nested or wider than the server reads"));
    if (!root->is_object())
        refuse(QStringLiteral("the body is not a JSON object"));
    const QString where = QStringLiteral("the data set");
    checkMetaData(member(*root, "metaData", where));
    const Json &schemas = member(*root, "schemas", where);
    if (!schemas.is_array())
        refuse(QStringLiteral("\"schemas\" is not an array"));
    const Json &objects = member(*root, "objects", where);
    if (!objects.is_array())
        refuse(QStringLiteral("\"objects\" is not an array"));

    // All schemas are read before the first object, since an object may name any of them. The
    // indexes in messages count from 0.
    std::vector<ParsedSchema> parsed;
    qsizetype i = 0;
    for (const Json &s : schemas)
        parsed.push_back(parseSchema(s, i++));
    IncomingDataSet set;
    set.records.reserve(objects.size());
    i = 0;
    for (const Json &o : objects)
        set.records.push_back(parseRecord(o, i++, parsed));
    // Moved out only now, because parseRecord looks the schemas up in `parsed`. The records are
    // unaffected: they share ownership of their senderFields.
    for (ParsedSchema &p : parsed)
        set.schemas.push_back(std::move(p.schema));
    return set;
}

// Works in two passes over the records. The first completes the schemas and fixes every position;
// only then can the second write the data, as a field found in a late record still changes its
// class's schema.
QByteArray build(qint64 databaseVersion, const std::vector<StoredRecord> &records, const SchemaSource &schemaFor)
{
    struct ClassSchema
    {
        Json fields;
        QHash<QString, int> positions; // lower-cased name -> position
    };
    QStringList order;
    QHash<QString, ClassSchema> classes;

    // Finds or creates the schema of a class: the one from schemaFor, else the built-in one, else
    // just ID and State. QHash may move its values when one is inserted, so the returned reference
    // is used only until the next call.
    auto schemaOf = [&](const QString &className) -> ClassSchema & {
        auto it = classes.find(className);
        if (it != classes.end())
            return *it;
        ClassSchema s;
        std::optional<Json> fields = schemaFor ? schemaFor(className) : std::nullopt;
        if (!fields)
            fields = BuiltinSchemas::fields(className);
        if (!fields) {
            fields = Json::array();
            fields->push_back(field(QStringLiteral("ID"), QStringLiteral("String")));
            fields->push_back(field(QStringLiteral("State"), QStringLiteral("String")));
        }
        s.fields = std::move(*fields);
        int p = 0;
        for (const Json &f : s.fields)
            s.positions.insert(ombrel::utf8Text(f.value("name", std::string())).toLower(), p++);
        // The hash has no order of its own; this list makes the schemas come out in the order in
        // which their classes first appear.
        order << className;
        return *classes.insert(className, std::move(s));
    };

    // Fields that a record holds but its class's schema lacks are appended,
    // so that no stored value is lost on the way out.
    for (const StoredRecord &r : records) {
        ClassSchema &s = schemaOf(r.className);
        for (auto it = r.fields.begin(); it != r.fields.end(); ++it) {
            const QString name = ombrel::utf8Text(it.key());
            if (s.positions.contains(name.toLower()))
                continue;
            // A field the schema lacks takes its type from the built-in schema if that has the
            // exact name, and is a String otherwise.
            QString type = QStringLiteral("String");
            if (const auto builtin = BuiltinSchemas::fields(r.className)) {
                for (const Json &f : *builtin) {
                    if (ombrel::utf8Text(f.value("name", std::string())) == name)
                        type = ombrel::utf8Text(f.value("dataType", std::string("String")));
                }
            }
            // The size before the append is the new field's position: with ID, State and Title
            // present it is 3. Swapping this line with the next would put it one too far.
            s.positions.insert(name.toLower(), int(s.fields.size()));
            s.fields.push_back(field(name, type));
        }
    }

    Json out = Json::object();
    Json meta = Json::object();
    meta["updateTime"] = ombrel::StorageFormat::formatDate(ombrel::DateTime::now().withoutFractions()).toStdString();
    // Written as text, a form checkMetaData accepts too, so a reader that keeps numbers as doubles
    // does not round large versions.
    meta["databaseVersion"] = std::to_string(databaseVersion);
    meta["ombrelVersion"] = libraryVersion;
    out["metaData"] = std::move(meta);

    Json schemaList = Json::array();
    for (const QString &className : std::as_const(order)) {
        Json s = Json::object();
        s["name"] = className.toStdString();
        s["fields"] = classes[className].fields;
        schemaList.push_back(std::move(s));
    }
    out["schemas"] = std::move(schemaList);

    Json objects = Json::array();
    for (const StoredRecord &r : records) {
        const ClassSchema &s = classes[r.className];
        Json data = Json::object();
        data["0"] = r.id.toStdString();
        data["1"] = r.state.toStdString();
        if (r.state != QLatin1String("DELETED")) {
            // Sorted by number, so the members are written in position order, 2 before 10,
            // whatever the order of the stored fields. The pointers refer to r.fields, which
            // outlives the map.
            std::map<int, const Json *> byPosition;
            for (auto it = r.fields.begin(); it != r.fields.end(); ++it) {
                const int p = s.positions.value(ombrel::utf8Text(it.key()).toLower(), -1);
                // Leaves out names without a position (-1) and also 0 and 1, which were already
                // written from the record's own id and state.
                if (p > 1)
                    byPosition[p] = &it.value();
            }
            for (const auto &[p, value] : byPosition)
                data[std::to_string(p)] = *value;
        }
        Json entry = Json::object();
        entry["schema"] = r.className.toStdString();
        entry["data"] = std::move(data);
        objects.push_back(std::move(entry));
    }
    out["objects"] = std::move(objects);

    // Compact output. Bytes that are not valid UTF-8 become replacement characters; the default
    // handler would throw and lose the whole answer over one bad value.
    const std::string text = out.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace qserver::WireFormat

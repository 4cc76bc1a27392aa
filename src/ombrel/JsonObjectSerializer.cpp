/*
 * Writes a data set as one JSON document and reads it back. The document holds the metadata, then
 * the schemas, then the objects, and each object names its schema and stores its values under the
 * index of the field in that schema, not under the field's name. Reading therefore needs the
 * schemas before the objects, and a field order equal to the one used for writing. Missing parts
 * of the structure end the reading with an exception, while an unknown schema or an unreadable
 * date is reported and reading goes on.
 */
#include "JsonObjectSerializer.h"

#include "DatePattern.h"
#include "Json.h"
#include "Ombrel.h"
#include "StorageFormat.h"

namespace ombrel {

using Json::toQt;
using Json::toStd;

namespace {

// Differs from Json::fromValue for dates: a field's own date gets the StorageFormat text that
// deserializeDataSet parses. Dates inside a list, set or map still go through Json::fromValue and
// come out as ISO text.
OrderedJson valueToJson(const Value &v)
{
    switch (v.type()) {
    case Value::Type::DateTime: return toStd(StorageFormat::formatDate(v.toDateTime()));
    case Value::Type::BigInt: return toStd(v.toBigInt().toString());
    case Value::Type::Set: {
        OrderedJson arr = OrderedJson::array();
        for (const Value &id : v.toList())
            arr.push_back(Json::fromValue(id));
        return arr;
    }
    default: return Json::fromValue(v);
    }
}

// The check comes first because reading an absent key from a const nlohmann object with [] is
// undefined, and at() would throw the library's own exception type. A member that is present but
// null passes, so callers still test the type.
const OrderedJson &member(const OrderedJson &obj, const char *name)
{
    if (!obj.is_object() || !obj.contains(name))
        throw JsonError(std::string("missing member \"") + name + "\"");
    return obj.at(name);
}

} // namespace

QByteArray JsonObjectSerializer::serializeDataSet(const DataSet &dataSet)
{
    OrderedJson root = OrderedJson::object();
    OrderedJson meta = OrderedJson::object();
    meta["updateTime"] = toStd(StorageFormat::formatDate(dataSet.metaData.updateTime));
    // Stored as text; the reader accepts both text and a number.
    meta["databaseVersion"] = std::to_string(dataSet.metaData.databaseVersion);
    meta["ombrelVersion"] = toStd(dataSet.metaData.ombrelVersion);
    root["metaData"] = std::move(meta);

    OrderedJson schemas = OrderedJson::array();
    for (const SchemaPtr &schema : dataSet.schemas) {
        OrderedJson s = OrderedJson::object();
        s["name"] = schema->hasName() ? OrderedJson(toStd(schema->name)) : OrderedJson(nullptr);
        OrderedJson fields = OrderedJson::array();
        for (const DataField &f : schema->fields()) {
            OrderedJson field = OrderedJson::object();
            field["name"] = toStd(f.name);
            field["dataType"] = toStd(f.dataTypeName());
            // Left out for plain fields, since the reader takes a missing type as Proprerty.
            if (f.isReference())
                field["type"] = toStd(Enums::name(f.type));
            if (!f.otherField.isNull())
                field["otherField"] = toStd(f.otherField);
            fields.push_back(std::move(field));
        }
        s["fields"] = std::move(fields);
        schemas.push_back(std::move(s));
    }
    root["schemas"] = std::move(schemas);

    OrderedJson objects = OrderedJson::array();
    for (const DataObjectPtr &object : dataSet.objects) {
        const SchemaPtr schema = object->schema();
        OrderedJson entry = OrderedJson::object();
        // An unnamed schema has no text to store, so the object's class name stands in for it.
        entry["schema"] = toStd(schema->hasName() ? schema->name : object->getClassName());
        OrderedJson data = OrderedJson::object();
        const QList<DataField> &fields = schema->fields();
        for (int i = 0; i < fields.size(); ++i) {
            const Value *v = object->rawValue(fields[i].name);
            if (!v || v->isNull())
                continue;
            // The key is the field's position. With fields ID, Name and Age and no value for Name,
            // the data holds "0" and "2". Empty fields are skipped without renumbering the rest,
            // so inserting or moving a field in a schema changes what the stored keys mean.
            data[std::to_string(i)] = valueToJson(*v);
        }
        entry["data"] = std::move(data);
        objects.push_back(std::move(entry));
    }
    root["objects"] = std::move(objects);
    return Json::dump(root);
}

// Rebuilds the data set in the order metadata, schemas, objects. With useBundledSchemas the
// objects are read by the schemas in the document itself, otherwise by those that Ombrel knows
// under the same names. The schemas in the document are parsed and returned in both cases, so they
// must be well formed even when they are not used for the objects.
DataSet JsonObjectSerializer::deserializeDataSet(const QByteArray &bytes, bool useBundledSchemas)
{
    const OrderedJson root = Json::parse(bytes);
    if (!root.is_object())
        throw JsonError("a data set must be a JSON object");

    DataSet result;
    const OrderedJson &meta = member(root, "metaData");
    const OrderedJson &updateTime = member(meta, "updateTime");
    const auto parsedTime = updateTime.is_string()
                                ? StorageFormat::parseDate(toQt(updateTime.get<std::string>()))
                                : std::nullopt;
    // The update time is required: a missing, non-text or unreadable one stops the reading before
    // any schema or object is built.
    if (!parsedTime)
        throw JsonError("unparsable \"updateTime\"");
    result.metaData.updateTime = *parsedTime;
    const OrderedJson &version = member(meta, "databaseVersion");
    if (version.is_number_integer()) {
        result.metaData.databaseVersion = version.get<std::int64_t>();
    } else {
        bool ok = false;
        // Text such as " 12 " gives 12. Text such as "1.5", a JSON fraction or null leaves ok
        // false and is refused, so a bad version is not mistaken for 0.
        const qint64 v = version.is_string() ? toQt(version.get<std::string>()).trimmed().toLongLong(&ok) : 0;
        if (!ok)
            throw JsonError("\"databaseVersion\" is not a whole number");
        result.metaData.databaseVersion = v;
    }
    // Optional, unlike the two members above: if it is missing or not text, the version becomes a
    // null string.
    result.metaData.ombrelVersion =
        meta.contains("ombrelVersion") && meta["ombrelVersion"].is_string() ? toQt(meta["ombrelVersion"].get<std::string>()) : QString();

    const OrderedJson &schemas = member(root, "schemas");
    if (!schemas.is_array())
        throw JsonError("\"schemas\" must be an array");
    for (const OrderedJson &s : schemas) {
        auto schema = std::make_shared<ObjectSchema>();
        const OrderedJson &fields = member(s, "fields");
        for (const OrderedJson &f : fields) {
            const QString name = toQt(member(f, "name").get<std::string>());
            const QString dataType = toQt(member(f, "dataType").get<std::string>());
            const QString typeName = f.contains("type") && f["type"].is_string() ? toQt(f["type"].get<std::string>()) : QString();
            const QString other = f.contains("otherField") && f["otherField"].is_string()
                                      ? toQt(f["otherField"].get<std::string>())
                                      : QString();
            auto type = Enums::fieldTypeFromName(typeName).value_or(FieldType::Proprerty);
            DataField field;
            // A dataType found among the DataType names, such as "Int", becomes that enum value.
            // Any other text is kept as it stands and passed on together with the field type and
            // the other field.
            if (const auto dt = Enums::dataTypeFromName(dataType))
                field = DataField(name, *dt, type);
            else
                field = DataField(name, dataType, type, other);
            // The constructor used for the built-in types does not take the other field, so it is
            // set here for both branches.
            field.otherField = other;
            // Populators are code and are not part of the JSON, so they are taken again from the
            // standard ID and State fields, recognised by name alone.
            if (name == QLatin1String("ID"))
                field.autoPopulator = DataField::idField().autoPopulator;
            else if (name == QLatin1String("State"))
                field.autoPopulator = DataField::stateField().autoPopulator;
            // Fields must be added in document order, because their positions are the keys of the
            // object data.
            schema->addField(field);
        }
        const OrderedJson &n = member(s, "name");
        schema->name = n.is_string() ? toQt(n.get<std::string>()) : QString();
        result.addSchema(schema);
    }

    const OrderedJson &objects = member(root, "objects");
    if (!objects.is_array())
        throw JsonError("\"objects\" must be an array");
    for (const OrderedJson &entry : objects) {
        const OrderedJson &schemaName = member(entry, "schema");
        const QString name = schemaName.is_string() ? toQt(schemaName.get<std::string>()) : QString();
        SchemaPtr schema;
        if (useBundledSchemas) {
            for (const SchemaPtr &s : std::as_const(result.schemas)) {
                if (s->name == name)
                    schema = s;
            }
        } else {
            // The stored indices are now looked up in Ombrel's own schema. If its fields are in
            // another order than the writer's, values land in the wrong fields, and nothing here
            // detects it.
            schema = Ombrel::getSchema(name);
        }
        if (!schema) {
            Ombrel::error(QStringLiteral("Schema not found: ") + name);
            // An empty object takes the place of the unreadable one, so the objects after it keep
            // the positions they have in the document.
            result.objects.append(std::make_shared<DataObject>());
            continue;
        }
        DataObjectPtr object = Ombrel::getObjectInstance(name);
        const OrderedJson &data = member(entry, "data");
        const QList<DataField> &fields = schema->fields();
        for (int i = 0; i < fields.size(); ++i) {
            const std::string key = std::to_string(i);
            // A key is absent when the field was empty at writing; the field then stays as the new
            // instance has it. Keys beyond the schema's last field are never looked up.
            if (!data.is_object() || !data.contains(key))
                continue;
            const DataField &field = fields[i];
            Value value = Json::toValue(data[key]);
            // JSON has no date type, so the field's declared type decides whether a text is a
            // date. If parsing fails, the error is reported and the raw text is still stored in
            // the field below, so a Date field can hold a string.
            if (field.dataType == DataType::Date && !field.isReference() && value.isString()) {
                const QString text = value.toStringValue();
                if (const auto d = StorageFormat::parseDate(text)) {
                    value = *d;
                } else {
                    Ombrel::error(QStringLiteral("Error parseing date string ") + text);
                    Ombrel::error(QStringLiteral("FormatException: Trying to read ") + text);
                }
            } else if (field.dataType == DataType::Long && !field.isReference() && value.isString()) {
                if (const auto b = BigInt::parse(value.toStringValue()))
                    value = *b;
            }
            // To-many fields collect their values: a list is added as a whole, while a single
            // value, as when the JSON holds one ID without an array, is added as one entry.
            if (field.isToMany()) {
                if (value.isList())
                    object->addAll(field.name, value.toList());
                else
                    object->add(field.name, value);
            } else {
                object->setValue(field.name, value, false);
            }
        }
        result.objects.append(object);
    }
    return result;
}

} // namespace ombrel

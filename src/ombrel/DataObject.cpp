/*
 * Keeps a record's values in one map keyed by field name and checks changes against its schema,
 * asking Ombrel for schemas, referenced records and storage. Reference fields hold IDs: a plain
 * getValue() turns them into records, while a raw read hands back what is stored. Reads by name go
 * through rawValue(), which first fetches the deferred values if they cover that name. setValue()
 * serves properties and to-one fields, add() serves to-many fields, and setValue() also moves
 * State to UPDATED unless told not to or the record is still CREATED.
 */
#include "DataObject.h"

#include "Ombrel.h"

#include <typeinfo>

namespace ombrel {

SchemaPtr DataObject::schema() const
{
    // The flag is kept apart from the pointer because null is a possible answer: after setSchema()
    // with null this keeps returning null instead of asking the registry, so getValue() and
    // checkFieldFor() test for it.
    if (!m_schemaResolved) {
        m_schemaResolved = true;
        m_schema = Ombrel::getSchema(getClassName());
        if (!m_schema)
            m_schema = std::make_shared<ObjectSchema>();
    }
    return m_schema;
}

void DataObject::setSchema(SchemaPtr s)
{
    m_schema = std::move(s);
    m_schemaResolved = true;
}

void DataObject::settle() const
{
    if (!m_deferred)
        return;
    // Let go of first, so that reading the ID below does not come back here.
    const std::shared_ptr<DeferredValues> deferred = std::move(m_deferred);
    m_deferred.reset();
    const ValueMap fetched = deferred->fetch(id());
    for (const auto &[key, value] : fetched) {
        // A value the record already holds, even a null, is newer than the fetched one and stays.
        if (!rawValue(key))
            m_values.insert(key, value);
    }
}

// Runs through the whole map because the last matching key must win. The pointer leads into the
// map, so use it before the next insert.
const Value *DataObject::rawValue(const QString &name) const
{
    settleFor(name);
    const Value *found = nullptr;
    for (const auto &[key, value] : m_values) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            found = &value;
    }
    return found;
}

QString DataObject::id() const
{
    const Value *v = rawValue(QStringLiteral("ID"));
    return v && !v->isNull() ? v->toText() : QString();
}

Value DataObject::fieldValue(const DataField &field, const Value *stored, bool raw) const
{
    if (raw || field.type == FieldType::Proprerty)
        return stored ? *stored : Value();
    if (field.type == FieldType::HasOne) {
        if (!stored || stored->isNull())
            return {};
        return Value(Ombrel::getByID(field.dataTypeText(), stored->toText()));
    }
    ValueList ids;
    if (stored)
        ids = stored->toList();
    ValueList records;
    for (const DataObjectPtr &o : Ombrel::getAllByIDs(field.dataTypeText(), ids))
        records.append(Value(o));
    return records;
}

Value DataObject::getValue(const QString &name, bool raw)
{
    const SchemaPtr s = schema();
    if (!s)
        return {};
    const DataField *field = s->getFieldByName(name);
    if (!field)
        return {};
    Value result = fieldValue(*field, rawValue(name), raw);
    // A populator runs only when a non-raw read gives null. It works on the record itself, so the
    // value has to be read again afterwards.
    if (result.isNull() && !raw && field->autoPopulator) {
        field->autoPopulate(*this);
        result = fieldValue(*field, rawValue(name), raw);
    }
    return result;
}

bool DataObject::checkFieldFor(const QString &name, const Value &value, const DataField *&field)
{
    const SchemaPtr s = schema();
    if (!s) {
        Ombrel::error(QStringLiteral("Can't set field ") + name + QStringLiteral(" schema not found (")
                      + getClassName() + u')');
        return false;
    }
    field = s->getFieldByName(name);
    if (!field) {
        if (!s->hasName())
            Ombrel::warning(QStringLiteral("Field schema not found!"));
        Ombrel::warning(QStringLiteral("Field not found ") + name + QStringLiteral(" on schema ")
                        + (s->hasName() ? s->name : QStringLiteral("NULL")));
        return false;
    }
    // A reference takes a record or an ID as text. To empty one use clear(), which makes no such
    // check.
    if (field->isReference() && !value.isObject() && !value.isString()) {
        Ombrel::error(QStringLiteral("Data type mis-match field ") + name + QStringLiteral(" type ")
                      + value.typeText() + QStringLiteral(" isn't a DataObject or String ID"));
        return false;
    }
    return true;
}

void DataObject::setValue(const QString &name, const Value &value, bool updateState)
{
    settleFor(name);
    const DataField *field = nullptr;
    if (!checkFieldFor(name, value, field))
        return;
    Value stored = value;
    if (field->type == FieldType::HasOne && value.isObject()) {
        stored = value.toObject()->getValue(QStringLiteral("ID"));
    } else if (field->isToMany()) {
        Ombrel::error(QStringLiteral("You can't use setValue() on field type ") + Enums::fullText(field->type)
                      + QStringLiteral(" use add() instead"));
        return;
    }
    if (stored.isDateTime())
        stored = stored.toDateTime().withoutFractions();
    m_values.insert(name, stored);
    // setState() comes back into setValue() with the name "State", and the name test ends the
    // recursion there.
    if (updateState && name != QLatin1String("State") && getState() != ObjectState::CREATED)
        setState(ObjectState::UPDATED);
}

void DataObject::add(const QString &name, const Value &value)
{
    const DataField *field = nullptr;
    if (!checkFieldFor(name, value, field))
        return;
    if (!field->isToMany()) {
        Ombrel::error(QStringLiteral("You can't use ") + QStringLiteral("add()") + QStringLiteral(" on field type ")
                      + Enums::fullText(field->type) + QStringLiteral(" use setValue() instead"));
        return;
    }
    const Value *current = rawValue(name);
    Value ids = Value::set(current ? current->toList() : ValueList());
    if (value.isObject()) {
        const DataObjectPtr other = value.toObject();
        ids.insertIntoSet(other->getValue(QStringLiteral("ID")));
        // The other side gets this record's ID, not the record, so its add() takes the else branch
        // and does not call back. Adding B to A puts B's ID in A's field and A's ID in B's
        // otherField.
        if (field->type == FieldType::ManyMany && !field->otherField.isNull())
            other->add(field->otherField, getValue(QStringLiteral("ID")));
    } else {
        ids.insertIntoSet(value);
    }
    m_values.insert(name, ids);
}

void DataObject::addAll(const QString &name, const ValueList &values)
{
    for (const Value &v : values)
        add(name, v);
}

void DataObject::clear(const QString &name)
{
    settleFor(name);
    m_values.insert(name, Value());
}

ObjectState DataObject::getState()
{
    const Value v = getValue(QStringLiteral("State"));
    return Enums::stateFromText(v.isNull() ? QString() : v.toText());
}

void DataObject::setState(ObjectState state)
{
    setValue(QStringLiteral("State"), Enums::name(state));
}

bool DataObject::write()
{
    if (getState() != ObjectState::CREATED)
        setState(ObjectState::UPDATED);
    // shared_from_this() throws std::bad_weak_ptr unless a shared_ptr already owns the record, so
    // don't call this on one that lives on the stack. The same goes for deleteObject().
    return Ombrel::write(shared_from_this());
}

bool DataObject::deleteObject()
{
    return Ombrel::deleteObjects({shared_from_this()});
}

// Hands over stored IDs rather than records, so add() leaves the other side of a many-to-many
// relation alone. Passing false to setValue() stops fields copied after State from turning it into
// UPDATED.
DataObjectPtr DataObject::copy() const
{
    DataObjectPtr out = Ombrel::getObjectInstance(getClassName());
    const SchemaPtr s = schema();
    for (const DataField &f : s->fields()) {
        const Value *v = rawValue(f.name);
        if (f.isToMany()) {
            out->clear(f.name);
            if (v) {
                for (const Value &id : v->toList())
                    out->add(f.name, id);
            }
        } else {
            out->setValue(f.name, v ? *v : Value(), false);
        }
    }
    return out;
}

// A field that is absent or null in the other record keeps its value here. Many-to-many IDs are
// replaced, not joined: 1 and 2 merged with 2 and 3 leaves 2 and 3.
void DataObject::merge(const DataObject &other)
{
    const SchemaPtr s = schema();
    for (const DataField &f : s->fields()) {
        const Value *v = other.rawValue(f.name);
        if (!v || v->isNull())
            continue;
        if (f.type == FieldType::ManyMany || (f.type == FieldType::HasMany && v->isSet())) {
            clear(f.name);
            for (const Value &id : v->toList())
                add(f.name, id);
        } else {
            setValue(f.name, *v, false);
        }
    }
}

// Calls the populator of a field whether or not it holds a value, unlike getValue(), which waits
// for a null.
void DataObject::checkFields()
{
    const SchemaPtr s = schema();
    for (const DataField &f : s->fields()) {
        if (f.autoPopulator)
            f.autoPopulate(*this);
    }
}

void DataObject::log() const
{
    Ombrel::print(QStringLiteral("OBJECT"));
    settle();
    for (const auto &[key, value] : m_values)
        Ombrel::print(QStringLiteral("data: ") + key + QStringLiteral(" = ") + value.toText());
}

namespace {
bool valuesEqual(const Value &a, const Value &b)
{
    if (a.isNull() && b.isNull())
        return true;
    const bool aColl = a.isList() || a.isSet();
    const bool bColl = b.isList() || b.isSet();
    if (aColl && bColl) {
        for (const Value &x : a.toList()) {
            if (!b.toList().contains(x))
                return false;
        }
        return true;
    }
    return a == b;
}
} // namespace

bool DataObject::equals(const DataObject &other) const
{
    if (typeid(*this) != typeid(other))
        return false;
    // The maps are compared directly below, so a field left unread on one side would look like a
    // missing key.
    settle();
    other.settle();
    if (m_values.size() != other.m_values.size())
        return false;
    for (const auto &[key, value] : m_values) {
        const Value *o = other.m_values.find(key);
        if (!o || !valuesEqual(value, *o))
            return false;
    }
    const SchemaPtr a = schema();
    const SchemaPtr b = other.schema();
    return a == b || (a && b && *a == *b);
}

} // namespace ombrel

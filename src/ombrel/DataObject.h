#pragma once

#include "DataField.h"
#include "ObjectSchema.h"
#include "Value.h"

#include <QList>
#include <memory>

namespace ombrel {

class DataObject;

// The values of some fields a store left unread, fetched on first use: a list
// of many records rarely needs its large fields. Shared by the records read
// together (and their copies), so that it can fetch them all at once.
class DeferredValues
{
public:
    explicit DeferredValues(QStringList fields) : m_fields(std::move(fields)) {}
    virtual ~DeferredValues() = default;
    bool covers(const QString &name) const
    {
        // Asked on every read of a value: lengths first, which differ most often.
        for (const QString &f : m_fields) {
            if (f.size() == name.size() && f.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
    const QStringList &fields() const { return m_fields; }
    // The record's values of the fields, as the store has them now; empty when
    // it no longer has the record.
    virtual ValueMap fetch(const QString &id) = 0;

private:
    QStringList m_fields;
};

using DataObjectPtr = std::shared_ptr<DataObject>;
using DataObjectList = QList<DataObjectPtr>;

// A stored record: field values by name plus the schema of its class.
// Field names match case-insensitively; the last matching key wins.
class DataObject : public std::enable_shared_from_this<DataObject>
{
public:
    DataObject() = default;
    virtual ~DataObject() = default;

    virtual QString getClassName() const { return QStringLiteral("DataObject"); }
    // The class's own fields, without "ID" and "State".
    virtual QList<DataField> getBlueprint() const { return {}; }

    // The registry's schema for the class name, looked up on first use; a
    // nameless schema of "ID" and "State" when the class is not registered.
    SchemaPtr schema() const;
    void setSchema(SchemaPtr schema);

    const ValueMap &values() const
    {
        settle();
        return m_values;
    }

    Value getValue(const QString &name, bool raw = false);
    void setValue(const QString &name, const Value &value, bool updateState = true);
    void add(const QString &name, const Value &value);
    void addAll(const QString &name, const ValueList &values);
    void clear(const QString &name);
    // What setValue(name, value, false) does for a property or to-one field
    // whose checks the caller made once for many records (the store reading rows).
    void setCheckedValue(const QString &name, const Value &value) { m_values.insert(name, value); }
    // Leaves the fields `deferred` covers to be fetched when first asked for.
    void deferValues(std::shared_ptr<DeferredValues> deferred) { m_deferred = std::move(deferred); }
    bool hasDeferredValues() const { return m_deferred != nullptr; }

    // Throws StateError when the stored text names no state.
    ObjectState getState();
    void setState(ObjectState state);
    // The raw "ID" as text, without populating.
    QString id() const;

    // Both false when the store failed (the record stays as it was).
    virtual bool write();
    bool deleteObject();
    DataObjectPtr copy() const;
    virtual void merge(const DataObject &other);
    void checkFields();
    void log() const;

    bool equals(const DataObject &other) const;
    bool operator==(const DataObject &other) const { return equals(other); }

    // Case-insensitive, last matching key wins; null when absent.
    const Value *rawValue(const QString &name) const;

private:
    // Fetches what was left unread; every reader of m_values calls it first.
    void settle() const;
    void settleFor(const QString &name) const
    {
        if (m_deferred && m_deferred->covers(name))
            settle();
    }
    bool checkFieldFor(const QString &name, const Value &value, const DataField *&field);
    Value fieldValue(const DataField &field, const Value *stored, bool raw) const;

    mutable SchemaPtr m_schema;
    mutable bool m_schemaResolved = false;
    mutable ValueMap m_values;
    mutable std::shared_ptr<DeferredValues> m_deferred;
};

} // namespace ombrel

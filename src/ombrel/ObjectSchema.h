#pragma once

#include "DataField.h"

#include <QList>
#include <QString>
#include <memory>

namespace ombrel {

// The ordered fields of one class. Always holds "ID" and "State".
class ObjectSchema
{
public:
    // A schema holding only "ID" and "State"; `name` null means no name.
    explicit ObjectSchema(const QString &name = QString());

    QString name; // null when absent

    bool hasName() const { return !name.isNull(); }
    // Appends unless a field of exactly this name exists, then restores the invariant.
    void addField(const DataField &field);
    // Case-insensitive; the first match.
    const DataField *getFieldByName(const QString &name) const;
    int indexOfField(const QString &name) const; // case-insensitive, -1 when absent
    QList<DataField> getFields() const { return m_fields; }
    const QList<DataField> &fields() const { return m_fields; }
    void confirmFields();
    QString consistentHash() const;
    void log() const;

    bool operator==(const ObjectSchema &o) const;
    bool operator!=(const ObjectSchema &o) const { return !(*this == o); }

private:
    QList<DataField> m_fields;
};

using SchemaPtr = std::shared_ptr<ObjectSchema>;

} // namespace ombrel

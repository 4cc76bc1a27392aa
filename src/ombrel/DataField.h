#pragma once

#include "Enums.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace ombrel {

class DataObject;
class FieldAutoPopulator;

// One field of a schema. A property field has a DataType; a reference field
// names the class of the records it refers to.
class DataField
{
public:
    DataField() = default;
    DataField(QString name, DataType dataType, FieldType type = FieldType::Proprerty,
              std::shared_ptr<FieldAutoPopulator> populator = nullptr);
    // A field whose data type is a class name (a reference, or an unknown type).
    DataField(QString name, QString className, FieldType type, QString otherField = QString(),
              std::shared_ptr<FieldAutoPopulator> populator = nullptr);

    static DataField idField();
    static DataField stateField();

    QString name;
    std::optional<DataType> dataType; // absent when the data type is a class name
    QString className;                // the referenced class when dataType is absent
    FieldType type = FieldType::Proprerty;
    QString otherField;               // null when absent
    std::shared_ptr<FieldAutoPopulator> autoPopulator;
    // Records are looked up by it: the store keeps an index of it, followed
    // by the fields `indexedWith` (a read of only those needs only the
    // index). Take no part in equality (a schema from the server says
    // nothing of them).
    bool indexed = false;
    QStringList indexedWith;

    bool isReference() const { return type != FieldType::Proprerty; }
    bool isToMany() const { return type == FieldType::HasMany || type == FieldType::ManyMany; }
    // "DataType.String" for a property type, the class name otherwise.
    QString dataTypeText() const;
    // "String" for a property type, the class name otherwise (the wire form).
    QString dataTypeName() const;

    void autoPopulate(DataObject &object) const;
    void log() const;

    // Populators take no part in equality.
    bool operator==(const DataField &o) const;
    bool operator!=(const DataField &o) const { return !(*this == o); }
};

} // namespace ombrel

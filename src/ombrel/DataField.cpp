/*
 * Describes one field of a data object and can have its value filled in automatically. A field has
 * either a built-in data type or a class name, and the type texts and the comparison choose
 * between them by whether dataType is set. autoPopulate hands the field and the object to the
 * populator and does nothing when there is none.
 */
#include "DataField.h"

#include "DataObject.h"
#include "FieldAutoPopulator.h"
#include "HashPopulator.h"
#include "Ombrel.h"
#include "StatePopulator.h"

namespace ombrel {

DataField::DataField(QString n, DataType dt, FieldType t, std::shared_ptr<FieldAutoPopulator> p)
    : name(std::move(n)), dataType(dt), type(t), autoPopulator(std::move(p))
{
}

// Leaves dataType out, which is what marks className as the field's type.
DataField::DataField(QString n, QString cls, FieldType t, QString other, std::shared_ptr<FieldAutoPopulator> p)
    : name(std::move(n)), className(std::move(cls)), type(t), otherField(std::move(other)), autoPopulator(std::move(p))
{
}

DataField DataField::idField()
{
    return DataField(QStringLiteral("ID"), DataType::String, FieldType::Proprerty, HashPopulator::shared());
}

DataField DataField::stateField()
{
    return DataField(QStringLiteral("State"), DataType::String, FieldType::Proprerty, StatePopulator::shared());
}

QString DataField::dataTypeText() const
{
    return dataType ? Enums::fullText(*dataType) : className;
}

QString DataField::dataTypeName() const
{
    return dataType ? Enums::name(*dataType) : className;
}

void DataField::autoPopulate(DataObject &object) const
{
    if (!autoPopulator)
        return;
    autoPopulator->populateField(*this, object);
}

void DataField::log() const
{
    Ombrel::log(QStringLiteral("FIELD ") + name, LogLevel::VERBOSE);
    Ombrel::log(QStringLiteral("Type ") + dataTypeText(), LogLevel::VERBOSE);
    Ombrel::log(QStringLiteral("fieldType ") + Enums::fullText(type), LogLevel::VERBOSE);
    // A null otherField is logged as "null", which keeps it apart from an empty one.
    Ombrel::log(QStringLiteral("otherField ") + (otherField.isNull() ? QStringLiteral("null") : otherField),
                LogLevel::VERBOSE);
    Ombrel::log(QStringLiteral("has populator ") + (autoPopulator ? QStringLiteral("YES") : QStringLiteral("NO")),
                LogLevel::VERBOSE);
}

// The class name counts only when neither side has a data type. The populator is not compared, so
// fields that differ only in it are equal.
bool DataField::operator==(const DataField &o) const
{
    return name == o.name && dataType == o.dataType && (dataType || className == o.className) && type == o.type
           && otherField == o.otherField;
}

} // namespace ombrel

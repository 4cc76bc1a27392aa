#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace ombrel {

enum class DataType { Date, String, Bool, Double, Int, Long };
enum class FieldType { Proprerty, HasOne, HasMany, ManyMany };
enum class ObjectState { CREATED, UPDATED, SYNCED, DELETED };
enum class LogLevel { VERBOSE, DEBUG, ERROR, CRITICAL };

// Raised when a stored state text names no state.
class StateError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

namespace Enums {

const QStringList &dataTypeNames();
const QStringList &fieldTypeNames();
const QStringList &objectStateNames();
const QStringList &logLevelNames();

// The member's own name ("String", "SYNCED").
QString name(DataType v);
QString name(FieldType v);
QString name(ObjectState v);
QString name(LogLevel v);

// "DataType.String", "ObjectState.SYNCED": type name, a dot and the member name.
QString fullText(DataType v);
QString fullText(FieldType v);
QString fullText(ObjectState v);

std::optional<DataType> dataTypeFromName(const QString &name);
std::optional<FieldType> fieldTypeFromName(const QString &name);

// The first state, in declaration order, whose full text ends with `text`.
// Throws StateError when none does.
ObjectState stateFromText(const QString &text);

} // namespace Enums
} // namespace ombrel

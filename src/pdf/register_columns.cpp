/*
 * Makes column functions that look up one key in a data map and replace a null value, so a table
 * cell receives text or a list.
 */
#include "register_columns.h"

using namespace ombrel;

namespace register_columns {

// The key is captured by value, because the returned function outlives this call.
RegisterTablePDF::Column textOf(const QString &key)
{
    return [key](const ValueMap &data) {
        const Value value = data.value(key);
        return value.isNull() ? Value(QString()) : value;
    };
}

RegisterTablePDF::Column listOf(const QString &key)
{
    return [key](const ValueMap &data) {
        const Value value = data.value(key);
        return value.isNull() ? Value(ValueList{}) : value;
    };
}

} // namespace register_columns

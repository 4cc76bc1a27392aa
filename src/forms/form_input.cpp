/*
 * Reduces a form's data to the user's own input by first collecting the IDs of computed fields and
 * then copying the other entries that are not empty.
 */
#include "form_input.h"

namespace form_input {

ombrel::ValueMap entered(const FormDefinition &definition, const ombrel::ValueMap &data)
{
    QStringList computed;
    for (const FieldDefPtr &field : definition.allFields()) {
        // The match is by exact class name, so a new kind of computed field has to be added here.
        const QString kind = field->className();
        if (kind == QLatin1String("DynamicFieldDef") || kind == QLatin1String("HazardFieldDef"))
            computed << field->id();
    }
    ombrel::ValueMap input;
    for (const auto &[key, value] : data) {
        // False and 0 are kept, since they are answers.
        const bool empty = value.isNull() || (value.isString() && value.toStringValue().isEmpty()) ||
                           (value.isList() && value.toList().isEmpty());
        if (!empty && !computed.contains(key))
            input.insert(key, value);
    }
    return input;
}

} // namespace form_input

#pragma once

#include "FormFieldDef.h"
#include "Value.h"

#include <QList>
#include <functional>

class FormDefinition;
class QWidget;

// Builds the elements that show and edit a list of fields.
namespace form_fields {

using FieldUpdate = std::function<void(const QString &fieldId, const ombrel::Value &value)>;

// One element per shown field, in order. `data` is the value map the fields
// read (a submission's data or one row of a repeating form); computed fields
// write their value into it. `definition` brings the exclusion rules;
// `noValidation` makes every field optional (the blank row of a repeating
// form).
QList<QWidget *> getFields(const FieldList &fields, ombrel::ValueMap &data, const FieldUpdate &update,
                           double padding, bool readOnly, const FormDefinition *definition = nullptr,
                           bool noValidation = false);

// The element of one field, or null when the definition's rules leave it out.
QWidget *getField(const FieldDefPtr &field, ombrel::ValueMap &data, const FieldUpdate &update, double padding,
                  bool readOnly, const FormDefinition *definition = nullptr, bool noValidation = false);

} // namespace form_fields

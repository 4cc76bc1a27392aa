#pragma once

#include "FormFieldDef.h"

#include <QList>
#include <QPair>

// The forms about the business's people: employees, inductions, training
// records, safety items issued and the induction register.
namespace people_forms {

// The built-in induction resources, name and number.
const QList<QPair<QString, int>> &resouce_defaults();

const FieldList &employeeFields();
const FieldList &employeeInductionFields();
const FieldList &safetyItemsIssuedFields();
const FieldList &trainingRecordFields();
const FieldList &inductionRegisterFields();

} // namespace people_forms

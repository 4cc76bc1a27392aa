#pragma once

#include "AutoCompleteDef.h"
#include "CheckboxSetDef.h"
#include "FormFieldDef.h"

#include <optional>

// The forms filled in routinely (toolbox meeting, site check, emergency
// drill, training plan) and the employee field builders shared with the
// people forms.
namespace daily_forms {

// Employee names as suggestions for typed text.
std::shared_ptr<AutoCompleteDef> getEmployeeAutocomplete(const QString &id, const QString &title,
                                                         std::optional<int> maxLength = std::nullopt,
                                                         bool required = true, bool topOfForm = false);
// An employee picker that stores the employee's data "ID".
std::shared_ptr<CheckboxSetDef> getEmployeeField(const QString &title = QStringLiteral("Employee"),
                                                 const QString &id = QStringLiteral("EmployeeID"), bool single = true);
// The signed-in member's business name, "-" without one.
ombrel::Value businessName(const ombrel::ValueMap &data);

const FieldList &toolboxMeetingFields();
const FieldList &siteCheckFields();
const FieldList &emergencyDrillFields();
const FieldList &trainingPlanFields();

} // namespace daily_forms

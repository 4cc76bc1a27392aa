#pragma once

#include "FormDefinition.h"

// The forms that deal with an accident: the injury and incident report, its
// investigation, and the register whose entries the report creates.
namespace incident_forms {

const FormDefinition::Pages &injuryReportPages();
const FormDefinition::Pages &investigationPages();
const FieldList &incidentRegisterFields();

} // namespace incident_forms

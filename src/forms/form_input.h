#pragma once

#include "FormDefinition.h"
#include "Value.h"

namespace form_input {

// What the user has put into a form's data: values the editor worked out by
// itself (computed values, hazard levels) and boxes typed into and emptied
// again are left out, so two maps compare equal when the user changed nothing.
ombrel::ValueMap entered(const FormDefinition &definition, const ombrel::ValueMap &data);

} // namespace form_input

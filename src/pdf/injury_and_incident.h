#pragma once

#include "RegisterTablePDF.h"

// The incident and injury register.
namespace injury_and_incident {

std::shared_ptr<RegisterTablePDF> getIandIRegisterPDF();
// The labels of the ticked immediate actions, in a fixed order.
ombrel::ValueList getImmediateActions(const ombrel::ValueMap &data);

} // namespace injury_and_incident

#pragma once

#include "RegisterTablePDF.h"

// The hazard register: each hazard with its harm, controls and assessment.
namespace hazard_register {

std::shared_ptr<RegisterTablePDF> getHazardRegisterPDF();
RegisterTablePDF::Columns itemRows();

} // namespace hazard_register

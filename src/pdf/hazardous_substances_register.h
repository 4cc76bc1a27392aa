#pragma once

#include "RegisterTablePDF.h"

// The hazardous substances inventory.
namespace hazardous_substances_register {

std::shared_ptr<RegisterTablePDF> getHazardousSubstancesRegisterPDF();

} // namespace hazardous_substances_register

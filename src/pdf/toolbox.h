#pragma once

#include "RegisterTablePDF.h"

// The toolbox (safety) meeting: one column per meeting, titles down the left.
namespace toolbox {

std::shared_ptr<RegisterTablePDF> getToolboxPDF();

} // namespace toolbox

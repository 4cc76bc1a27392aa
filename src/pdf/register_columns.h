#pragma once

#include "RegisterTablePDF.h"

// Column functions shared by the named registers.
namespace register_columns {

// The value under `key`, or "" when absent.
RegisterTablePDF::Column textOf(const QString &key);
// The value under `key`, or an empty list when absent.
RegisterTablePDF::Column listOf(const QString &key);

} // namespace register_columns

#include "hazardous_substances_register.h"

#include "register_columns.h"

using namespace register_columns;

namespace hazardous_substances_register {

std::shared_ptr<RegisterTablePDF> getHazardousSubstancesRegisterPDF()
{
    RegisterTablePDF::Columns columns{
        {"Product Name", textOf("Product")},
        {"Data Sheets Available", textOf("SafetySheets")},
        {"SDS Expires", textOf("SheetExpiresOn")},
        {"UN Number", textOf("UNNumber")},
        {"Maximum amount held", textOf("Maximum")},
        {"Location where held", textOf("Location")},
        {"Storage Requirements", textOf("StorageRequirements")},
    };
    return std::make_shared<RegisterTablePDF>(QStringLiteral("HAZARDOUS SUBSTANCES INVENTORY"), columns);
}

} // namespace hazardous_substances_register

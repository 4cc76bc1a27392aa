#include "induction_training_register.h"

#include "data_manager.h"
#include "pdf_util.h"
#include "people_forms.h"
#include "register_columns.h"

using namespace ombrel;
using namespace register_columns;

namespace induction_training_register {

std::shared_ptr<RegisterTablePDF> getInductionTrainingRegisterPDF()
{
    QStringList resources = data_manager::getField(QStringLiteral("InductionResource"), QStringLiteral("Name"));
    if (resources.isEmpty()) {
        for (const auto &[name, number] : people_forms::resouce_defaults())
            resources << name;
    }
    RegisterTablePDF::Columns columns{
        {"Date", textOf("InductionDate")},
        {"Person/s Inducted/Trained", textOf("People")},
        {"Type of Induction / Training",
         [](const ValueMap &data) { return Value(pdf_util::getAsBoolMap(data.value("Type"), inductionTypes)); }},
        {"Resources Used",
         [resources](const ValueMap &data) {
             return Value(pdf_util::getAsBoolMap(data.value("InductionResourcesText"), resources));
         }},
    };
    return std::make_shared<RegisterTablePDF>(QStringLiteral("INDUCTION REGISTER"), columns);
}

} // namespace induction_training_register

#include "pdf_export.h"

#include "CatalogueHooks.h"
#include "PdfError.h"
#include "generic_form.h"
#include "hazard_register.h"
#include "hazardous_substances_register.h"
#include "induction_training_register.h"
#include "injury_and_incident.h"
#include "toolbox.h"

namespace pdf_export {

void installRegisterPdfs()
{
    using Pdf = CatalogueHooks::Pdf;
    CatalogueHooks::setPdf(Pdf::toolboxMeeting, [] { return toolbox::getToolboxPDF(); });
    CatalogueHooks::setPdf(Pdf::hazardRegister, [] { return hazard_register::getHazardRegisterPDF(); });
    CatalogueHooks::setPdf(Pdf::hazardousSubstances,
                           [] { return hazardous_substances_register::getHazardousSubstancesRegisterPDF(); });
    CatalogueHooks::setPdf(Pdf::inductionRegister,
                           [] { return induction_training_register::getInductionTrainingRegisterPDF(); });
    CatalogueHooks::setPdf(Pdf::incidentAndInjuryRegister, [] { return injury_and_incident::getIandIRegisterPDF(); });
}

QCoro::Task<QString> getPdfFile(SubmissionList submissions, DefinitionPtr definition)
{
    if (!definition)
        throw PdfError(QStringLiteral("No form to export"));
    installRegisterPdfs();
    // A hook with nothing behind it leaves the form to the generic layout.
    std::shared_ptr<PdfSubmission> builder = definition->getPDF ? definition->getPDF() : nullptr;
    if (!builder)
        builder = generic_form::getGenericForm(definition, submissions.size() < 2);

    const FieldCodecList fields = fieldCodecs(definition->allFields());
    SubmissionList decoded;
    decoded.reserve(submissions.size());
    for (const SubmissionPtr &stored : submissions)
        decoded << QVLFormSubmission::fromData(fields, *stored);
    co_return co_await builder->getPDF(decoded, definition);
}

} // namespace pdf_export

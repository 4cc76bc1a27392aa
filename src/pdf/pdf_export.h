#pragma once

#include "PdfSubmission.h"

// The one way every form's PDF is made, of one submission or a whole list.
namespace pdf_export {

// Decodes copies of the stored submissions (the stored ones stay as they
// are) and has the form's builder, or the generic one, write the file into
// the user's cache folder; the file's path. Throws PdfError.
QCoro::Task<QString> getPdfFile(SubmissionList submissions, DefinitionPtr definition);

// Hands the catalogue the five named register layouts; getPdfFile does it
// before each export.
void installRegisterPdfs();

} // namespace pdf_export

#pragma once

#include "RegisterTablePDF.h"

// The PDF of a form without a layout of its own: one column per stored
// field, titled with the field's title; a few forms tidy their values for print.
namespace generic_form {

std::shared_ptr<RegisterTablePDF> getGenericForm(const DefinitionPtr &definition, bool verticalForm);

// A safe work method statement's hazards, each with its register controls
// in groups of 8 (later groups titled with " cont.").
ombrel::Value hazardsWithControls(const ombrel::ValueMap &data);

inline const QString retentionNote = QStringLiteral(
    "Retain a copy of these reports for a minimum of 5 years. If the incident involved toxic substances or asbestos "
    "you may need to retain a copy for up to 40 years.");

} // namespace generic_form

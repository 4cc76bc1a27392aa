#pragma once

#include "FormDefinition.h"

#include <QStringList>

// Rating a hazard by the harm it could do and the chance of an accident; the
// job safety analysis built around that rating; the controls that a safe work
// method statement draws from the hazard register; and the form that adds to
// the hazards the server supplies.
namespace hazard_forms {

const QStringList &harmOptions();
const QStringList &chanceOptions();
// One row per chance option; the letter at the harm option's index is the level.
const QStringList &harmLevels();

// The risk level for a form's answers; the last rating stands while an answer is missing.
QString updateHazardRisk(const ombrel::ValueMap &data);
// The register's controls for the hazards chosen in a statement, one per line.
QString updateHazardControls(const ombrel::ValueMap &data);

// "Job Safety Analysis (JSA) Risk Assessment": four pages.
const FormDefinition::Pages &jobSafetyAnalysisPages();
// "Hazard Register defaults".
const FieldList &defaultHazardFields();

} // namespace hazard_forms

#pragma once

#include "FormFieldDef.h"

#include <QStringList>

// The safe work method statement, the hazard register and the hazardous
// substances inventory.
namespace register_forms {

// The setting that holds the regulator's page on hazardous-work notifications.
inline const QString regulatorLinkSetting = QStringLiteral("links/regulator");

const QStringList &hazardHarmOptions();

const FieldList &safeWorkMethodFields();
const FieldList &hazardRegisterFields();
const FieldList &hazardousSubstanceFields();

} // namespace register_forms

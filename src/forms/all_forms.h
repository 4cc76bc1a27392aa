#pragma once

#include "ContentPage.h"
#include "FormDefinition.h"

#include <QPair>
#include <variant>

// The kit's table of contents: five pages of forms and reading material, how
// each form finds, titles and stores its submissions, and what it feeds into
// the registers.
namespace all_forms {

using PageEntry = std::variant<std::shared_ptr<const FormDefinition>, ContentPage>;
// Button title to entry, in the order the home screen shows them.
using Page = QList<QPair<QString, PageEntry>>;

// New definitions on every call; the field lists inside are shared.
QList<Page> pages();
// Every form of the pages in order, reading material left out (the search page's list).
QList<std::shared_ptr<const FormDefinition>> definitions(const QList<Page> &pages);
// The form of that type on the pages, or null.
std::shared_ptr<const FormDefinition> definitionFor(const QList<Page> &pages, const QString &formType);

// A submission's title from the values under `keys`, dates written out.
QString getNiceItems(const ombrel::ValueMap &data, const QStringList &keys);
QString getDateTimeString(const ombrel::DateTime &date);

using Mapping = QList<QPair<QString, std::function<ombrel::Value(const ombrel::ValueMap &data)>>>;
// Each target key in order with its function's result, nulls included.
ombrel::ValueMap mapResults(const ombrel::ValueMap &data, const Mapping &mapping);
// The values of `keys` as text, absent ones empty, one per line ("\r\n").
QString getFieldsAsLines(const ombrel::ValueMap &data, const QStringList &keys);

// The incident and injury register entry that a report starts.
SubmissionPtr getIandIReigesterFromIandIReport(SubmissionPtr report);
// The hazard register entry that a job safety analysis hands on.
SubmissionPtr getHazardReigesterFromJSA(SubmissionPtr analysis);

// Hooks of the catalogue, reachable for tests.
SubmissionList hazardsWithDefaults();
ombrel::ValueMap fillClientAddress(const QString &fieldName, const ombrel::Value &newValue, SubmissionPtr submission);
bool isLowRiskExclusion(const QString &fieldId, const ombrel::ValueMap &data);
bool includeCertificate(const QString &fieldId, const ombrel::ValueMap &data);

// The message of the job safety analysis's last page.
inline const QString hazardAddedMessage = QStringLiteral(
    "Your Hazard has been added to the Hazard Register. Please find the new hazard in your Hazard Register and edit it "
    "to add the specific harm that could result and how often this Hazard needs to be assessed.");

} // namespace all_forms

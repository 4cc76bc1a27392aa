/*
 * Builds the catalogue of forms and supplies the functions its definitions call when submissions
 * are listed, titled, edited or stored. pages() ties each form type to its fields, a submit hook,
 * a listing and a title function, and definitions() and definitionFor() search what it returns.
 * Submitting runs through store(), or through storeWithEntry() when a register entry is to be made
 * from the submission as well. The listing hooks change the data of the submissions they are
 * given. Records are read and written through data_manager, so the form type strings here have to
 * agree with one another.
 */
#include "all_forms.h"

#include "CatalogueHooks.h"
#include "DataUpdated.h"
#include "DatePattern.h"
#include "daily_forms.h"
#include "data_manager.h"
#include "hazard_forms.h"
#include "incident_forms.h"
#include "log_manager.h"
#include "people_forms.h"
#include "register_forms.h"

#include <QCoreApplication>
#include <algorithm>

using namespace ombrel;

namespace all_forms {

// ---- titles ------------------------------------------------------------------

QString getDateTimeString(const DateTime &date)
{
    // Times of day are held on 1 January 1970 (read back) or of year 0 (as picked).
    const bool timeOnly = date.month() == 1 && date.day() == 1 && (date.year() == 1970 || date.year() == 0);
    // Tested before the midnight case: a time of 00:00 held on 1 January 1970 has to show as a
    // time, not as a date.
    if (timeOnly)
        return DatePattern::format(date, QStringLiteral("h:mma"));
    // Midnight to the second counts as a date without a time. A value at 00:00:30 falls through to
    // the pattern that shows both.
    if (date.hour() == 0 && date.minute() == 0 && date.second() == 0)
        return DatePattern::format(date, QStringLiteral("EEEE, MMMM d, yyyy"));
    return DatePattern::format(date, QStringLiteral("EEEE, MMMM d, yyyy 'at' h:mma"));
}

// Parts follow the order of the keys. Missing and null values are skipped, so they leave no stray
// " - ", but an empty string still counts as a part.
QString getNiceItems(const ValueMap &data, const QStringList &keys)
{
    QStringList parts;
    for (const QString &key : keys) {
        const Value *v = data.find(key);
        if (!v || v->isNull())
            continue;
        if (v->isString()) {
            const QString text = v->toText();
            // Text that reads as an ISO date is written out like a real date value. Other text is
            // kept apart from a midnight suffix, which is cut from a copy because remove() works
            // in place.
            if (const auto date = DateTime::parseIso(text))
                parts << getDateTimeString(*date);
            else
                parts << QString(text).remove(QStringLiteral(" 00:00:00"));
        } else if (v->isDateTime()) {
            parts << getDateTimeString(v->toDateTime());
        } else {
            parts << v->toText();
        }
    }
    return parts.join(QStringLiteral(" - "));
}

// ---- transfers -----------------------------------------------------------------

ValueMap mapResults(const ValueMap &data, const Mapping &mapping)
{
    ValueMap out;
    // Each function is given the source data, not the map being filled, so no entry can depend on
    // one made before it.
    for (const auto &[key, compute] : mapping)
        out.insert(key, compute(data));
    return out;
}

QString getFieldsAsLines(const ValueMap &data, const QStringList &keys)
{
    QStringList lines;
    for (const QString &key : keys) {
        const Value v = data.value(key);
        // An absent value still takes up a line, so line n belongs to key n. With "Guard", nothing
        // and "Signs" under three keys the result is "Guard\r\n\r\nSigns".
        lines << (v.isNull() ? QString(QLatin1String("")) : v.toText());
    }
    return lines.join(QStringLiteral("\r\n"));
}

namespace {

// The key is captured by value because the returned function is called after this one has ended.
std::function<Value(const ValueMap &)> take(const QString &key)
{
    return [key](const ValueMap &data) { return data.value(key); };
}

} // namespace

// Target keys of the register stand on the left and source keys of the report on the right. The
// report is only read; the entry is a new submission holding these four values.
SubmissionPtr getIandIReigesterFromIandIReport(SubmissionPtr report)
{
    const ValueMap entry = mapResults(report->data(), {{"Date", take("EventDate")},
                                                       {"Time", take("TimeEvent")},
                                                       {"Details", take("Describe")},
                                                       {"ImmediateAction", take("Treatment")}});
    // The codecs come from the register's fields, not the report's, since the entry already uses
    // the register's keys.
    SubmissionPtr s = QVLFormSubmission::fromData(fieldCodecs(incident_forms::incidentRegisterFields()), entry);
    // Has to equal the form type that pages() gives the Incident & Injury Register, or the entry
    // would not be filed under that form.
    s->setFormID(QStringLiteral("IncidentAndInjuryRecord"));
    return s;
}

// Works like the incident entry above, but folds the analysis's six control fields into the single
// Controls text of the hazard register.
SubmissionPtr getHazardReigesterFromJSA(SubmissionPtr analysis)
{
    const ValueMap entry = mapResults(
        analysis->data(), {{"Hazard", take("Description")}, {"Controls", [](const ValueMap &data) {
                                // Six keys always give six lines. With only Control1 filled in,
                                // the text is that control followed by five line breaks.
                                return Value(getFieldsAsLines(data, {"Control1", "Control2", "Control3", "Control4",
                                                                     "Control5", "Control6"}));
                            }}});
    SubmissionPtr s = QVLFormSubmission::fromData(fieldCodecs(register_forms::hazardRegisterFields()), entry);
    s->setFormID(QStringLiteral("Hazard"));
    return s;
}

// ---- hooks -----------------------------------------------------------------------

namespace {

QCoro::Task<AddSubmissionResult> store(SubmissionPtr submission)
{
    return data_manager::addSubmission(std::move(submission));
}

// Stores a submission and then the register entry made from it. No entry
// without its source: when the store refuses the first, the second is not
// made. The answer is the worse of the two.
QCoro::Task<AddSubmissionResult> storeWithEntry(SubmissionPtr source, SubmissionPtr (*entryOf)(SubmissionPtr))
{
    // Taken before the store starts, so the handler below can compare ids without holding the
    // submission.
    const QString id = source->getValue(QStringLiteral("ID")).toText();
    // Shared between this coroutine and the handler, so the flag lives as long as either needs it.
    // It starts as false: if no report comes for this id, the source counts as not stored.
    auto kept = std::make_shared<bool>(false);
    // Connected before the store is started, so a report sent while it runs is not missed. Reports
    // about other submissions stored in the meantime are told apart by id.
    const QMetaObject::Connection report = QObject::connect(
        &DataUpdated::instance(), &DataUpdated::submissionStored, qApp,
        [kept, id](const QString &storedId, bool ok) {
            if (storedId == id)
                *kept = ok;
        });
    const AddSubmissionResult first = co_await data_manager::addSubmission(source);
    // The report is needed for this one store only; without this line a handler would stay
    // connected after each submission.
    QObject::disconnect(report);
    // The reported flag decides here, not the returned result: a source that was kept while the
    // result says offline still gets its register entry.
    if (!*kept)
        co_return AddSubmissionResult::failure;
    // The entry is made only now, from the source as it stands after its own store. If first is
    // offline and second is success, the answer is offline; if this store fails, the answer is
    // failure although the source was kept.
    const AddSubmissionResult second = co_await data_manager::addSubmission(entryOf(source));
    // success < offline < failure
    co_return std::max(first, second);
}

// Submit hook of the job safety analysis as a whole. The Submit actions in jsaPageActions() store
// the analysis without making a hazard entry.
QCoro::Task<AddSubmissionResult> storeWithHazardEntry(SubmissionPtr analysis)
{
    return storeWithEntry(std::move(analysis), getHazardReigesterFromJSA);
}

QCoro::Task<AddSubmissionResult> storeWithRegisterEntry(SubmissionPtr report)
{
    return storeWithEntry(std::move(report), getIandIReigesterFromIandIReport);
}

// The page comes once the store has finished.
QCoro::Task<int> storeThenPage(SubmissionPtr analysis, int page)
{
    // The result is not looked at, so the page number is returned whatever the store answered.
    co_await data_manager::addSubmission(analysis);
    co_return page;
}

StoredListing all(const QString &formType)
{
    return StoredListing{formType};
}

// The keys are copied into the function, while the data is read at each call, so a title follows
// later changes to the submission.
std::function<QString(SubmissionPtr)> titled(const QStringList &keys)
{
    return [keys](SubmissionPtr s) { return getNiceItems(s->data(), keys); };
}

QString employeeName(SubmissionPtr s)
{
    return data_manager::getEmployeeName(s->data());
}

// Puts off the lookup until the function is called, so building the pages does not fetch the
// content.
std::function<std::shared_ptr<Content>()> content(const QString &key)
{
    return [key] { return data_manager::getContent(key); };
}

// An unanswered assessment is not low, so the full set of questions stays. Case is ignored but the
// rest must match: "Low" and "LOW" count, "low risk" does not.
bool isLow(const ValueMap &data)
{
    const Value v = data.value(QStringLiteral("HazardAssessment"));
    return !v.isNull() && v.toText().toLower() == QLatin1String("low");
}

// Injury reports with the weather "None" shown as "Not Applicable".
const StoredListing reportsWithWeatherMapped{
    QStringLiteral("InjuryIncidentModel"), false, [](const SubmissionPtr &s) {
        // A reference, so the change lands in the submission's own data and is seen by whatever
        // reads that object afterwards.
        ValueMap &data = s->data();
        const Value weather = data.value(QStringLiteral("Weather"));
        // The whole list is replaced, not just the one item: "None" and "Rain" together become
        // "Not Applicable" alone. A weather stored as plain text is left as it is.
        if (weather.isList() && weather.toList().contains(Value("None")))
            data.insert(QStringLiteral("Weather"), Value::fromStringList({QStringLiteral("Not Applicable")}));
    }};

// The key is removed from the data of the submission itself, so titles and other readers of the
// listed object no longer find it.
const StoredListing inductionsWithoutLegacyKey{
    QStringLiteral("InductionRecord"), false,
    [](const SubmissionPtr &s) { s->data().remove(QStringLiteral("InductionResources")); }};

// Puts the looked-up name into the data under "Employee", the key that this form's priorityTitles
// option names.
const StoredListing inductionsWithNames{
    QStringLiteral("EmployeeInduction"), false,
    [](const SubmissionPtr &s) {
        ValueMap &data = s->data();
        // Tests for the key, not for a value, so a record that holds Employee is left alone even
        // when the value is null.
        if (!data.contains(QStringLiteral("Employee")))
            data.insert(QStringLiteral("Employee"), Value::fromStringList({data_manager::getEmployeeName(data)}));
    },
    {QStringLiteral("Employee")}};

// Brings a value to a list whatever its type. Text is split, so "a|b" gives two items and empty
// text gives one empty item; a list or set passes through; anything else, null included, becomes a
// single item, which is why callers test for null first.
ValueList asItems(const Value &v, QChar separator)
{
    if (v.isString()) {
        ValueList items;
        for (const QString &part : v.toText().split(separator))
            items << Value(part);
        return items;
    }
    if (v.isList() || v.isSet())
        return v.toList();
    return {v};
}

QStringList texts(const ValueList &items)
{
    QStringList out;
    for (const Value &item : items)
        out << item.toText();
    return out;
}

// An addition's controls and review dates shown with the default hazard it extends.
void mergeAddition(ValueMap &hazard, const ValueMap &addition)
{
    const Value controls = addition.value(QStringLiteral("Controls"));
    if (!controls.isNull()) {
        // The type of the hazard's own value decides the result: a list gets more items, text gets
        // more lines. "Guard" with the additions "Signs" and "Gloves" becomes
        // "Guard\nSigns\nGloves". A hazard with no controls of its own is left without any.
        const Value own = hazard.value(QStringLiteral("Controls"));
        if (own.isList())
            hazard[QStringLiteral("Controls")].listRef().append(asItems(controls, u'\n'));
        else if (own.isString())
            hazard.insert(QStringLiteral("Controls"),
                          Value(own.toText() + u'\n' + texts(asItems(controls, u'\n')).join(u'\n')));
    }
    const Value review = addition.value(QStringLiteral("AnnualReviewText"));
    if (!review.isNull()) {
        const ValueList items = asItems(review, u'|');
        // Unlike the controls, a missing review text is filled with the addition's value
        // unchanged. Text is joined with a bar: "2021" with "2022|2023" becomes "2021|2022|2023".
        const Value own = hazard.value(QStringLiteral("AnnualReviewText"));
        if (own.isNull())
            hazard.insert(QStringLiteral("AnnualReviewText"), review);
        else if (own.isList())
            hazard[QStringLiteral("AnnualReviewText")].listRef().append(items);
        else if (own.isString())
            hazard.insert(QStringLiteral("AnnualReviewText"), Value(own.toText() + u'|' + texts(items).join(u'|')));
    }
}

} // namespace

namespace {

// The hazards, each default one with the additions made to it.
const StoredListing hazardListing{QStringLiteral("Hazard"), true,
                                  [](const SubmissionPtr &hazard) {
                                      // Additions are merged into read-only hazards only; the
                                      // others are listed as stored.
                                      if (!hazard->readOnly)
                                          return;
                                      ValueMap &data = hazard->data();
                                      const Value name = data.value(QStringLiteral("Hazard"));
                                      // Several additions to one hazard are merged one after
                                      // another, in the order the store lists them. Merging
                                      // appends each time it runs, so the hook relies on being
                                      // given data that has not been merged before.
                                      for (const SubmissionPtr &addition : data_manager::getAllSubmissions(
                                               QStringLiteral("DefaultHazardAdditions"))) {
                                          const ValueMap &extra = addition->data();
                                          if (extra.value(QStringLiteral("Hazard")) == name)
                                              mergeAddition(data, extra);
                                      }
                                  },
                                  {QStringLiteral("DefaultHazardAdditions")}};

} // namespace

// Runs the same listing that the Hazard Register form uses, so callers see the hazards with their
// additions.
SubmissionList hazardsWithDefaults()
{
    return hazardListing();
}

// Called when a field of the site check changes. Other fields are only logged; a new client name
// brings in the site address from that client's most recently edited site check.
ValueMap fillClientAddress(const QString &fieldName, const Value &newValue, SubmissionPtr submission)
{
    log_manager::logInfo(QStringLiteral("Field updated ") + fieldName);
    log_manager::logInfo(QStringLiteral("updated to ") + newValue.toText());
    if (fieldName == QLatin1String("ClientName")) {
        SubmissionPtr choice;
        std::optional<DateTime> chosenDate;
        for (const SubmissionPtr &s : data_manager::getAllSubmissions(QStringLiteral("StarterSiteCheck"))) {
            const ValueMap &data = s->data();
            if (data.value(QStringLiteral("ClientName")) != newValue)
                continue;
            std::optional<DateTime> edited;
            const Value lastEdited = data.value(QStringLiteral("LastEdited"));
            if (!lastEdited.isNull()) {
                edited = DateTime::parseIso(lastEdited.toText());
                // A date that cannot be read is logged and then treated like a missing one, so the
                // record stays a candidate.
                if (!edited) {
                    log_manager::logWarning(QStringLiteral("Error parsing date"));
                    log_manager::logWarning(QStringLiteral("Invalid date format: ") + lastEdited.toText());
                }
            }
            // The first match is taken. While the choice has no date, the next match replaces it,
            // dated or not; after that only a strictly later date wins, and equal dates keep the
            // earlier find. Matches listed as undated, 1 March, undated, 5 March end with 5 March.
            if (!choice || !chosenDate || (edited && *chosenDate < *edited)) {
                choice = s;
                chosenDate = edited;
            }
        }
        // Only the chosen record is asked. If it holds no address, older records of the same
        // client are not tried.
        const Value address = choice ? choice->data().value(QStringLiteral("SiteAddress")) : Value();
        if (!address.isNull()) {
            log_manager::logInfo(QStringLiteral("address found: ") + address.toText());
            // Reached only with an address in hand, so a client without one leaves whatever
            // SiteAddress already holds.
            submission->data().insert(QStringLiteral("SiteAddress"), address);
        } else {
            log_manager::logInfo(QStringLiteral("no address entered for ") + newValue.toText());
        }
    }
    // Read after the insert, so the returned map includes the new address.
    return submission->data();
}

bool isLowRiskExclusion(const QString &fieldId, const ValueMap &data)
{
    // These ids have to match the field ids of the analysis pages. A control field missing from
    // this list would still be asked for a low risk.
    static const QStringList controls{"CanRemove", "CanReplace", "CanIsolate", "CanChangeProcedure",
                                      "NeedPPE",   "Control1",   "Control2",   "Control3",
                                      "Control4",  "Control5",   "Control6"};
    return isLow(data) && controls.contains(fieldId);
}

// The opposite sense to isLowRiskExclusion(): true keeps the field. Only Certificate depends on
// the data, the rest are kept.
bool includeCertificate(const QString &fieldId, const ValueMap &data)
{
    if (fieldId != QLatin1String("Certificate"))
        return true;
    // The answer may be held as one text or as a list of choices, so both shapes are tested.
    const Value verified = data.value(QStringLiteral("VerifiedBy"));
    const Value onFile("Certificate on file");
    return verified == onFile || (verified.isList() && verified.toList().contains(onFile));
}

// ---- the pages ---------------------------------------------------------------------

namespace {

using Definition = std::shared_ptr<const FormDefinition>;

Definition form(const QString &title, const QString &formType, FormDefinition::Fields fields, SubmitHook submit,
                StoredListing submissions, std::function<QString(SubmissionPtr)> titleOf, bool multipage,
                FormOptions options = {})
{
    return std::make_shared<const FormDefinition>(title, formType, std::move(fields), std::move(submit),
                                                  std::move(submissions), std::move(titleOf), multipage,
                                                  std::move(options));
}

// Shorthand for a single-page form that is stored without a register entry. The form type also
// names the listing, so the form lists the records it stores.
Definition simple(const QString &title, const QString &formType, const FieldList &fields, const QStringList &titleKeys,
                  FormOptions options = {})
{
    return form(title, formType, fields, store, all(formType), titled(titleKeys), false, std::move(options));
}

// Actions by page number, which has to follow the page order of jobSafetyAnalysisPages(): moving a
// page there means changing the numbers here.
QMap<int, PageAction> jsaPageActions()
{
    QMap<int, PageAction> actions;
    actions.insert(1, PageAction{.name = QStringLiteral("Submit"),
                                 .dynamicAction = [](const ValueMap &data) -> FormAction {
                                     // A null action means this page offers no Submit for the data
                                     // at hand; it appears once the assessment is low.
                                     if (!isLow(data))
                                         return nullptr;
                                     // Stores the analysis and goes on to page 4, past pages 2 and
                                     // 3. Alternative 1 of ActionResult carries a task that yields
                                     // a page number, alternative 0 one that yields a store
                                     // result.
                                     return [](SubmissionPtr s) {
                                         return ActionResult(std::in_place_index<1>, storeThenPage(s, 4));
                                     };
                                 }});
    actions.insert(2, PageAction{.name = QStringLiteral("Submit"), .action = [](SubmissionPtr s) {
                                     return ActionResult(std::in_place_index<0>, store(s));
                                 }});
    // Stores only the hazard entry made from the analysis. The analysis itself is not stored by
    // this action.
    actions.insert(3, PageAction{.name = QStringLiteral("Add to Hazard Register"),
                                 .action =
                                     [](SubmissionPtr s) {
                                         return ActionResult(std::in_place_index<0>,
                                                             store(getHazardReigesterFromJSA(s)));
                                     },
                                 .message = hazardAddedMessage});
    return actions;
}

// The text promises a register entry, which storeWithRegisterEntry() makes, so the message and the
// report's submit hook belong together.
const QString injuryMessage = QStringLiteral(
    "Please also complete an Investigation for this incident.\nRetain a copy of these reports for a minimum of 5 years. "
    "If the incident involved toxic substances or asbestos you may need to retain a copy for up to 40 years.\nYour "
    "submitting this form has automatically produced an entry in your Injury & Incident Register. This entry will need "
    "to be edited. Please go to Registers to do this.");

// The index picks the alternative of PageEntry: 0 for a form, 1 for reading material.
// definitions() relies on the same numbers.
PageEntry entry(Definition d)
{
    return PageEntry(std::in_place_index<0>, std::move(d));
}

PageEntry reading(const QString &key, std::optional<QStringList> memberTypes = std::nullopt)
{
    return PageEntry(std::in_place_index<1>, ContentPage(key, std::move(memberTypes)));
}

} // namespace

// First makes the definitions, then places them on the pages. A definition becomes a button only
// by being named in the list at the end.
QList<Page> pages()
{
    using Pdf = CatalogueHooks::Pdf;

    const Definition emergency = simple("Emergency Plan", "EmergencyDrill", daily_forms::emergencyDrillFields(),
                                        {"Date", "Time", "Site"},
                                        {.getContent = content("EmergencyPlan"),
                                         .ignoreFields = {"title"},
                                         .includeGroupedExport = true});
    const Definition siteCheck = simple("VORREL\u00ae Site Check", "StarterSiteCheck", daily_forms::siteCheckFields(),
                                        {"ID", "Date", "ClientName"}, {.fieldUpdated = fillClientAddress});
    const Definition statement = simple("Safe Work Method Statement (SWMS)", "SafeWorkProcess",
                                        register_forms::safeWorkMethodFields(), {"ID", "Job"}, {.duplication = true});
    const Definition analysis = form(
        "Job Safety Analysis (JSA) Risk Assessment", "JobSafetyAnalysis", hazard_forms::jobSafetyAnalysisPages(),
        storeWithHazardEntry, all("JobSafetyAnalysis"), titled({"ID", "Description", "AssessmentDate"}), true,
        {.excludeField = isLowRiskExclusion, .ignoreFields = {"AddHazTitle"}, .specialPageActions = jsaPageActions()});
    // Stores what users add to the default hazards, under the type hazardListing reads. It has no
    // button of its own and is reached through the defaultEdit option of the Hazard Register.
    const Definition hazardDefaults = simple("Hazard Register defaults", "DefaultHazardAdditions",
                                             hazard_forms::defaultHazardFields(), {"Hazard"});
    // Uses the merging listing instead of all(), and receives the entries made by
    // getHazardReigesterFromJSA() under the same form type.
    const Definition hazards = form("Hazard Register", "Hazard", register_forms::hazardRegisterFields(), store,
                                    hazardListing, titled({"Hazard"}), false,
                                    {.defaultEdit = hazardDefaults,
                                     .getContent = content("HazardRegister"),
                                     .getPDF = CatalogueHooks::pdf(Pdf::hazardRegister),
                                     .includeGroupedExport = true,
                                     .reverseResults = false,
                                     .sortSubmssionsBy = QStringLiteral("Hazard")});
    // Submitting also starts an entry in the Incident & Injury Register, while the investigation
    // below is stored on its own.
    const Definition report = form("INJURY & INCIDENT REPORT", "InjuryIncidentModel", incident_forms::injuryReportPages(),
                                   storeWithRegisterEntry, reportsWithWeatherMapped,
                                   titled({"EventDate", "AffectedPersonName"}), true, {.submissionMessge = injuryMessage});
    const Definition investigation = form("Investigation", "InvestigationModel", incident_forms::investigationPages(),
                                          store, all("InvestigationModel"), titled({"EventDate", "AffectedPersonName"}),
                                          true);
    const Definition incidentRegister = simple(
        "Incident & Injury Register", "IncidentAndInjuryRecord", incident_forms::incidentRegisterFields(),
        {"Date", "Details"},
        {.getPDF = CatalogueHooks::pdf(Pdf::incidentAndInjuryRegister), .includeGroupedExport = true});
    const Definition inductionRegister = form(
        "Induction Register", "InductionRecord", people_forms::inductionRegisterFields(), store,
        inductionsWithoutLegacyKey, titled({"People", "InductionDate"}), false,
        {.getPDF = CatalogueHooks::pdf(Pdf::inductionRegister), .includeGroupedExport = true});
    const Definition substances = simple("Hazardous Substances Inventory", "HazardousProductRecord",
                                         register_forms::hazardousSubstanceFields(), {"Product"},
                                         {.getPDF = CatalogueHooks::pdf(Pdf::hazardousSubstances),
                                          .includeGroupedExport = true,
                                          .sortSubmssionsBy = QStringLiteral("Product")});
    const Definition safetyItems = form("Safety Items Issued", "InductionResource",
                                        people_forms::safetyItemsIssuedFields(), store, all("InductionResource"),
                                        employeeName, false, {.priorityTitles = QStringList{"Employee"}});
    const Definition employees = simple("Employees/Add Employees", "Employee", people_forms::employeeFields(), {"Name"});
    const Definition induction = form("Employee Induction", "EmployeeInduction", people_forms::employeeInductionFields(),
                                      store, inductionsWithNames, employeeName, false,
                                      {.priorityTitles = QStringList{"Employee"}});
    const Definition training = form("Employee Training Record", "EmployeeTrainingRecord",
                                     people_forms::trainingRecordFields(), store, all("EmployeeTrainingRecord"),
                                     employeeName, false,
                                     {.customDisplay = CatalogueHooks::trainingRecordsDisplay(),
                                      .groupSubmissions = true,
                                      .includeFormField = includeCertificate});
    const Definition meeting = simple("Toolbox/Safety Meeting", "HealthAndSafetyMeetingRecord",
                                      daily_forms::toolboxMeetingFields(), {"MeetingDate", "Site"},
                                      {.getPDF = CatalogueHooks::pdf(Pdf::toolboxMeeting),
                                       .ignoreFields = {"NA"},
                                       .postSubmission = CatalogueHooks::meetingReminders(),
                                       .skipToEndConditions = QList<SkipDefinition>{SkipDefinition("NA", Value(true))}});
    const Definition trainingPlan = simple("Training Plan", "TrainingPlanRecord", daily_forms::trainingPlanFields(),
                                           {"Topic"}, {.includeGroupedExport = true});

    // Order counts at both levels: buttons show in this order, and definitions() returns the forms
    // in it. Button titles may differ from the form's own title, as with the Safe Work Method
    // Statement.
    return {
        {{"H&S Policy", reading("H&SPolicy")}, {"Why You Need This Kit", reading("WhyYouNeed")}},
        {{"Emergency Plan", entry(emergency)},
         {"VORREL\u00ae Site Check", entry(siteCheck)},
         {"Safe Work Method Statement", entry(statement)},
         {"Job Safety Analysis (JSA) Risk Assessment", entry(analysis)},
         {"Hazard Register", entry(hazards)},
         {"Cross Contamination Control", reading("CrossContamination", QStringList{"v"})}},
        {{"INJURY & INCIDENT REPORT", entry(report)}, {"Investigation", entry(investigation)}},
        {{"Incident & Injury Register", entry(incidentRegister)},
         {"Induction Register", entry(inductionRegister)},
         {"Hazardous Substances Inventory", entry(substances)},
         {"Safety Items Issued", entry(safetyItems)}},
        {{"Employees/Add Employees", entry(employees)},
         {"Employee Induction", entry(induction)},
         {"Employee Training Record", entry(training)},
         {"Toolbox/Safety Meeting", entry(meeting)},
         {"Training Plan", entry(trainingPlan)},
         {"Induction and Training Information", reading("Induction&TrainingInformation")}},
    };
}

QList<std::shared_ptr<const FormDefinition>> definitions(const QList<Page> &pages)
{
    QList<std::shared_ptr<const FormDefinition>> out;
    for (const Page &page : pages) {
        for (const auto &[button, e] : page) {
            // get_if gives null for reading material, which is skipped, so the first page adds
            // nothing to the result.
            if (const auto *d = std::get_if<0>(&e))
                out << *d;
        }
    }
    return out;
}

// Compares the form type, not the button title, and the first match wins. A form that is not on a
// page, such as "DefaultHazardAdditions", gives null.
std::shared_ptr<const FormDefinition> definitionFor(const QList<Page> &pages, const QString &formType)
{
    // The list is a temporary that lasts for the loop; the returned pointer shares ownership, so
    // the definition outlives it.
    for (const auto &d : definitions(pages)) {
        if (d->id == formType)
            return d;
    }
    return nullptr;
}

} // namespace all_forms

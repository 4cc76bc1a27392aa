/*
 * Supplies the fields of the safe work method statement, the hazard register and the hazardous
 * substances inventory. Each list is built on first request and kept in a function-local static,
 * so anything read directly while building is fixed from then on. Suggested names, hazard options
 * and controls go through functions stored in the fields instead. The statement takes its hazard
 * options from Hazard records and derives its controls from the form's own data.
 */
#include "register_forms.h"

#include "AddressFieldDef.h"
#include "AutoCompleteDef.h"
#include "CheckboxFieldDef.h"
#include "CheckboxSetDef.h"
#include "Config.h"
#include "DateFieldDef.h"
#include "DynamicFieldDef.h"
#include "FileFieldDef.h"
#include "LinkFieldDef.h"
#include "RepeatingFormDef.h"
#include "TextFieldDef.h"
#include "daily_forms.h"
#include "data_manager.h"
#include "hazard_forms.h"
#include "suggestions.h"

using namespace ombrel;

namespace register_forms {

namespace {

// Without a hint the setting stays nullopt rather than an empty text. A caller that wants one must
// also pass required, as the UN number field does with false.
FieldDefPtr text(const QString &title, const QString &id, bool required = false,
                 std::optional<QString> hint = std::nullopt)
{
    return std::make_shared<TextFieldDef>(
        title, id, TextFieldDef::Settings{.required = required, .maxLength = 255, .hint = std::move(hint)});
}

FieldDefPtr rows(const QString &title, const QString &id, FieldList fields)
{
    return std::make_shared<RepeatingFormDef>(title, id, std::move(fields), RepeatingFormDef::Settings{.reorderable = true});
}

// Runs once, when safeWorkMethodFields is first called. The regulator link is read from
// Config::global() during that run, so the settings must be in place by then; a later setGlobal
// does not change the link. A missing setting gives the link field an empty text.
FieldList buildStatement()
{
    const auto workerName = daily_forms::getEmployeeAutocomplete(QStringLiteral("Name"), QStringLiteral("Name"));
    return {
        std::make_shared<DynamicFieldDef>("Your Business Name", "ClientName", daily_forms::businessName),
        std::make_shared<AddressFieldDef>("Location of Work", "Location"),
        text("Job to be accomplished", "Job"),
        rows("List a step-by-step breakdown of your intended job process from the time you arrive on the site until "
             "you leave.",
             "StepsText", {text("", "step")}),
        daily_forms::getEmployeeAutocomplete(QStringLiteral("Person"), QStringLiteral("Person"), std::nullopt, false),
        rows("Describe your personal qualifications and experience for this work, including any required "
             "certificates/ licences etc.",
             "Qualifications", {text("Qualification", "Qualification")}),
        rows("Names of workers who will be assisting on this job ", "WorkersText",
             {workerName, text("Duties", "Duties"),
              std::make_shared<CheckboxFieldDef>("Confirm this worker is trained for their duties", "Trained")}),
        rows("Plant and equipment you will use for this job ", "PlantEquipmentText",
             {text("Item", "Item"),
              std::make_shared<CheckboxSetDef>("Item is maintained and safety certified (if applicable)",
                                               "SafetyCertified", QStringList{"No", "Yes", "N/A"},
                                               CheckboxSetDef::Settings{.dropdown = true, .single = true})}),
        rows("Detail below any Hazardous Work Notifications that need to be sent to Worksafe before commencing work",
             "HazardNotificationsText", {text("Notification", "notification")}),
        std::make_shared<LinkFieldDef>("If you are unsure tap here", Config::global().value(regulatorLinkSetting)),
        std::make_shared<AutoCompleteDef>(
            "Your personal name", "YourName",
            AutoCompleteDef::Settings{.required = true, .suggestions = suggestions::containing([] {
                                          // Offers names from earlier SafeWorkProcess records. The
                                          // read sits in a lambda so that it happens for each
                                          // request for suggestions, not once while the list is
                                          // built.
                                          return data_manager::getField(QStringLiteral("SafeWorkProcess"),
                                                                        QStringLiteral("YourName"));
                                      })}),
        std::make_shared<DateFieldDef>("Process Date", "ProcessDate"),
        std::make_shared<CheckboxSetDef>(
            "Hazards", "HazardText", std::nullopt,
            CheckboxSetDef::Settings{.required = true, .generator = [] {
                                         // This generator stands in for the fixed options, given
                                         // as nullopt above, so that hazards recorded after the
                                         // list was built can appear. The Controls field that
                                         // follows gets its value from updateHazardControls, which
                                         // is handed the form's data.
                                         return data_manager::getField(QStringLiteral("Hazard"), QStringLiteral("Hazard"));
                                     }}),
        std::make_shared<DynamicFieldDef>("Controls", "Controls",
                                          [](const ValueMap &data) { return Value(hazard_forms::updateHazardControls(data)); }),
    };
}

} // namespace

// "Other" is not among these texts because the register's Harm field names it through a separate
// setting.
const QStringList &hazardHarmOptions()
{
    static const QStringList options{
        "Back Injury",  "Strains",        "Ear injury",          "Eye injury",        "Lacerations",
        "Abrasions",    "Amputations",    "Crushing",            "Repetitive strain injury", "Tripping",
        "Broken bones", "Falls",          "Sprains",             "Slipping",          "Intruder violence",
        "Robbery",      "Poisoning",      "Skin disease",        "Burns",             "Puncture wounds",
        "Infection",    "Death",          "Electric shock",      "Unpredictable",     "Sunburn",
        "Cancer",       "Cuts",           "Disease",             "Cross-contamination", "Personal injury"};
    return options;
}

const FieldList &safeWorkMethodFields()
{
    // Only the first call runs buildStatement. Later calls return the same list, and C++ makes
    // concurrent first calls wait until it is complete.
    static const FieldList fields = buildStatement();
    return fields;
}

const FieldList &hazardRegisterFields()
{
    // Controls is built directly rather than through text(), which sets a limit of 255 and has no
    // parameter for the number of lines. The review rows use the id "date" in lower case; ids are
    // compared by case, so keep it as it is.
    static const FieldList fields{
        text("Hazard", "Hazard", true),
        std::make_shared<CheckboxSetDef>("Harm", "HarmText", hazardHarmOptions(), CheckboxSetDef::Settings{.other = "Other"}),
        std::make_shared<TextFieldDef>("Controls", "Controls", TextFieldDef::Settings{.required = true, .lines = 4}),
        std::make_shared<CheckboxSetDef>(
            "Assess", "AssessText",
            QStringList{"Daily", "Regular Site Audits", "Constant", "Test & Tag at 6 monthly intervals", "Weekly"}),
        rows("Annual review", "AnnualReviewText", {std::make_shared<DateFieldDef>("Date", "date")}),
    };
    return fields;
}

const FieldList &hazardousSubstanceFields()
{
    // Only Product is required. The expiry date is a field of its own, and nothing here ties it to
    // an attached document, so either may be filled in without the other.
    static const FieldList fields{
        text("Product", "Product", true),
        std::make_shared<CheckboxFieldDef>("Tick to indicate Safety Data Sheets are available", "SafetySheets"),
        text("UN number", "UNNumber", false, QStringLiteral("(if available from SDS)")),
        text("Maximum amount held", "Maximum"),
        text("Location where held", "Location"),
        text("Storage Requirements", "StorageRequirements", false, QStringLiteral("(from SDS)")),
        std::make_shared<FileFieldDef>("Attach SDS Document", "SDSDocument",
                                       FileFieldDef::Settings{.fileType = FileType::DOCUMENT}),
        std::make_shared<DateFieldDef>("SDS Document Expires On", "SheetExpiresOn"),
    };
    return fields;
}

} // namespace register_forms

/*
 * Builds the pages of the injury report and of the investigation, and the single field list of the
 * incident register. Local helpers fix the settings these forms share, the two page builders
 * combine them with employee name fields from daily_forms, and the public getters keep each result
 * in a static made on the first call. The event type alone goes through a pair of mappings, so the
 * label on screen can differ from the text stored. The cause and prevention pages come from
 * factorPage, which derives the IDs of their detail boxes.
 */
#include "incident_forms.h"

#include "AddressFieldDef.h"
#include "CheckboxFieldDef.h"
#include "CheckboxSetDef.h"
#include "DateFieldDef.h"
#include "FileFieldDef.h"
#include "TextFieldDef.h"
#include "TitleFieldDef.h"
#include "daily_forms.h"

using namespace ombrel;

namespace incident_forms {

namespace {

// required comes before keyboard, so a phone field has to spell out its required flag to reach the
// keyboard type.
FieldDefPtr text(const QString &title, const QString &id, bool required = false,
                 KeyboardType keyboard = KeyboardType::text)
{
    return std::make_shared<TextFieldDef>(
        title, id, TextFieldDef::Settings{.required = required, .inputType = keyboard, .maxLength = 255});
}

// Sets no maxLength, unlike text with its 255 characters, which leaves room for a full account.
FieldDefPtr longText(const QString &title, const QString &id, bool required = false)
{
    return std::make_shared<TextFieldDef>(title, id, TextFieldDef::Settings{.required = required});
}

// Required is fixed to true, so unlike the date helper in daily_forms this one cannot make an
// optional date. The third argument is the input type, not a required flag.
FieldDefPtr date(const QString &title, const QString &id, InputType type = InputType::date)
{
    return std::make_shared<DateFieldDef>(title, id, DateFieldDef::Settings{.required = true, .inputType = type});
}

// Pass both mappings or neither: a label changed by getMap on its way into the data has to be
// changed back by fromMap before it can match an option again.
FieldDefPtr dropdown(const QString &title, const QString &id, const QStringList &options, bool required = true,
                     CheckboxSetDef::Mapping getMap = nullptr, CheckboxSetDef::Mapping fromMap = nullptr)
{
    return std::make_shared<CheckboxSetDef>(title, id, options,
                                            CheckboxSetDef::Settings{.required = required,
                                                                     .dropdown = true,
                                                                     .single = true,
                                                                     .getMap = std::move(getMap),
                                                                     .fromMap = std::move(fromMap)});
}

FieldDefPtr tick(const QString &title, const QString &id)
{
    return std::make_shared<CheckboxFieldDef>(title, id);
}

FieldDefPtr photo(const QString &id)
{
    return std::make_shared<FileFieldDef>("Image", id, FileFieldDef::Settings{.fileType = FileType::PHOTO});
}

// This text is both an option of TypeOfEvent and what the mappings compare with, so the option
// list uses the constant; a separate copy that drifted apart would be stored as the long label.
const QString minorLabel = QStringLiteral("Minor (non-notifable)");
// Written into stored reports, so changing it would keep eventFromStored from recognising the
// existing ones.
const QString minor = QStringLiteral("Minor");

// A minor event is stored as "Minor".
Value eventToStored(const Value &label)
{
    // A null label counts as minor too, so a report without a choice is stored as "Minor". Other
    // labels, such as "Near Miss", are stored word for word.
    if (label.isNull() || label == Value(minorLabel))
        return Value(minor);
    return label;
}

// Accepts more than eventToStored writes: null and empty text also come back as the minor label.
// Without this step a stored "Minor" would match no option, because the list offers only the
// longer label.
Value eventFromStored(const Value &stored)
{
    if (stored.isNull() || stored == Value(QString(QLatin1String(""))) || stored == Value(minor))
        return Value(minorLabel);
    return stored;
}

FormDefinition::Pages buildReport()
{
    using daily_forms::getEmployeeAutocomplete;
    const FieldList people{
        text("Business Name", "BusinessName", true),
        date("Report Date", "ReportDate"),
        text("Location of Event", "Location", true),
        std::make_shared<AddressFieldDef>("Address", "Address", AddressFieldDef::Settings{.required = true}),
        getEmployeeAutocomplete(QStringLiteral("AffectedPersonName"), QStringLiteral("Affected Person's Name")),
        text("Role on Site", "RoleOnSite", true),
        text("Phone", "Phone", true, KeyboardType::phone),
        date("Event Date", "EventDate"),
        date("Time of Event", "TimeEvent", InputType::time),
    };
    // Only TypeOfEvent gets the mappings. The "Minor" among the degrees of injury is an ordinary
    // option that shares the word and is not translated.
    const FieldList injury{
        dropdown("Type of Event", "TypeOfEvent",
                 {minorLabel, "Worksafe notification required incident", "Worksafe notification required injury",
                  "Worksafe notification required illness", "Death", "Near Miss"},
                 true, eventToStored, eventFromStored),
        dropdown("Treatment", "Treatment",
                 {"None", "First aid", "Ambulance/paramedic", "Doctor", "Hospital outpatient", "Hospital admission"}),
        dropdown("Type of Injury/Illness", "TypeOfInjury",
                 {"Please select an option", "Amputation", "Bleeding", "Bruising", "Burn", "Choking", "Crushing",
                  "Dislocation", "Hearing loss", "Inhalation", "Poisoning", "Sprain or strain", "None", "Other"}),
        text("Specify", "Specify"),
        dropdown("Location of Injury", "LocationOfInjury",
                 {"Head", "Eye", "Neck/spine", "Abdomen", "Arm", "Hand", "Leg", "Foot", "Internal", "Not Applicable"}),
        dropdown("Degree of Injury", "DegreeOfInjury", {"Minor", "Serious", "Not Applicable"}),
    };
    const FieldList happened{longText("Describe what happened", "Describe", true)};
    const FieldList conditions{
        dropdown("Weather (if event happened outside)", "Weather", {"Cold", "Hot", "Rain"}),
        dropdown("Lighting (either natural or artificial)", "Lighting", {"Dark", "Dim", "Bright"}),
        dropdown("Vehicle traffic", "VehicleTraffic", {"Busy", "Some", "None"}),
        text("Traffic type", "TrafficType"),
        dropdown("Pedestrian traffic (workers, passers-by)", "PedestrianTraffic", {"Many", "Few", "None"}),
    };
    // The nullopt and the first true repeat the default values; they are written out only to reach
    // topOfForm, the last parameter.
    const FieldList reporter{
        getEmployeeAutocomplete(QStringLiteral("ReporterName"), QStringLiteral("Name of Person Reporting"), std::nullopt,
                                true, true),
        photo("IncidentPhoto1"),
        photo("IncidentPhoto2"),
        photo("IncidentPhoto3"),
    };
    return {people, injury, happened, conditions, reporter};
}

// A heading, then one tick box and its details per factor.
FieldList factorPage(const QString &title, const QString &subtitle, const QList<QPair<QString, QString>> &factors)
{
    FieldList page{std::make_shared<TitleFieldDef>(title, QString(),
                                                   TitleFieldDef::Settings{.subtitle = subtitle, .prominent = true})};
    // A pair holds the ID first and the label second, while tick takes the label first. The
    // LackOfTraining pair gives a tick box LackOfTraining and a text box LackOfTrainingDetails.
    // Nine factors thus make a page of 1 + 2 x 9 = 19 fields, heading included.
    for (const auto &[id, label] : factors) {
        page << tick(label, id);
        // The details ID follows the factor's ID, so renaming a factor renames both keys and parts
        // them from answers stored under the old ones.
        page << longText(QStringLiteral("Provide extra details"), id + QStringLiteral("Details"));
    }
    return page;
}

// Several IDs are the same as in the injury report, among them AffectedPersonName, EventDate and
// Location. Renaming one in a single form would end that match.
FormDefinition::Pages buildInvestigation()
{
    using daily_forms::getEmployeeAutocomplete;
    const FieldList people{
        text("Business Name", "BusinessName", true),
        date("Event Date", "EventDate"),
        text("Location of Event", "Location", true),
        std::make_shared<AddressFieldDef>("Address", "Address", AddressFieldDef::Settings{.required = true}),
        getEmployeeAutocomplete(QStringLiteral("AffectedPersonName"), QStringLiteral("Affected Person's Name")),
        getEmployeeAutocomplete(QStringLiteral("InvestigatorName"), QStringLiteral("Investigator's Name")),
        text("Role or Position", "RoleOrPosition", true),
        text("Phone", "Phone", true, KeyboardType::phone),
        date("Investigation Date", "InvestigationDate"),
    };
    // The explicit false makes this the one dropdown in these forms that may stay unanswered.
    const FieldList site{
        dropdown("Did site conditions contribute to this event?", "SiteConditionContributionToEvent",
                 {"Yes", "No", "Maybe"}, false),
        longText("In what ways do you think they were a factor?", "SiteConditionFactor"),
    };
    const FieldList factors = factorPage(
        "Other Factors", "What other factors do you think contributed to this event?",
        {{"Tiredness", "Tiredness"},
         {"LackOfAttention", "Lack of attention"},
         {"Distraction", "Distraction"},
         {"Inexperience", "Inexperience"},
         {"LackOfTraining", "Lack of training"},
         {"LackOfSupervision", "Lack of supervision"},
         {"FaultyEquipment", "Faulty equipment"},
         {"IncorrectProcedures", "Incorrect procedures"},
         {"OtherFactors", "Other factors"}});
    // The Prevention prefix keeps these IDs apart from those on the causes page, which also deals
    // with training, supervision, equipment and procedures. A new entry should carry it as well.
    const FieldList prevention = factorPage(
        "Prevention", "What needs to be done to stop this happening again?",
        {{"PreventionImprovePlanning", "Improved planning"},
         {"PreventionBetterWorkOrganization", "Better work organisation"},
         {"PreventionExtraTraining", "Extra training"},
         {"PreventionBetterSupervision", "Better supervision"},
         {"PreventionEquipmentMaintenance", "Equipment Maintenance"},
         {"PreventionImprovedProcedures", "Improved procedures"},
         {"PreventionOtherWorkAdjustment", "Other work adjustments"}});
    // The 255 limits this name only; the other employee name fields in these forms leave the
    // length unset.
    const FieldList measures{
        date("By what date will these measures be put in place?", "ExpectedDateMeasuresToBePlaced"),
        getEmployeeAutocomplete(QStringLiteral("WhoWillOversee"), QStringLiteral("Who will oversee these changes?"), 255),
    };
    return {people, site, factors, prevention, measures};
}

} // namespace

// buildReport reads minorLabel, a constant set up at program start. Building on the first call
// puts that work after the setup, as long as no global initialiser in another source file calls
// this function.
const FormDefinition::Pages &injuryReportPages()
{
    static const FormDefinition::Pages pages = buildReport();
    return pages;
}

const FormDefinition::Pages &investigationPages()
{
    static const FormDefinition::Pages pages = buildInvestigation();
    return pages;
}

// A flat list rather than pages. The date, time and details are required, while the ticks under
// both headings are made without a required setting.
const FieldList &incidentRegisterFields()
{
    static const FieldList fields{
        date("Date", "Date"),
        date("Time", "Time", InputType::time),
        std::make_shared<TextFieldDef>("Details", "Details", TextFieldDef::Settings{.required = true, .lines = 4}),
        std::make_shared<TitleFieldDef>("Immediate Action Taken", QString(), TitleFieldDef::Settings{.prominent = true}),
        tick("First Aid", "ActionFirstAid"),
        tick("Corrective Action", "ActionCorrective"),
        tick("Hazard Register Review", "ActionHazardReview"),
        std::make_shared<TitleFieldDef>("Further Action", QString(), TitleFieldDef::Settings{.prominent = true}),
        tick("Worksafe Notification Required", "WorksafeNotification"),
        tick("Company Investigation", "CompanyInvestigation"),
        tick("Toolbox Discussion", "ToolboxDiscussion"),
    };
    return fields;
}

} // namespace incident_forms

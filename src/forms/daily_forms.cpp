/*
 * Builds the field lists for four routine forms and turns employee names into stored references
 * and back. Small helpers wrap the field classes with common settings, two builders assemble the
 * longer lists, and the getters at the end keep each list in a function-local static. Employee
 * fields come in two kinds: an autocomplete that suggests names for typed text, and a picker that
 * can add an employee, stores a reference through employeeID and reads it back through
 * employeeName. Those two mappings have to keep undoing each other, or a saved choice no longer
 * shows as the same person.
 */
#include "daily_forms.h"

#include "AddressFieldDef.h"
#include "CheckboxFieldDef.h"
#include "DateFieldDef.h"
#include "DynamicFieldDef.h"
#include "Member.h"
#include "RepeatingFormDef.h"
#include "TextFieldDef.h"
#include "TitleFieldDef.h"
#include "data_manager.h"
#include "suggestions.h"

using namespace ombrel;

namespace daily_forms {

namespace {

// The lookups, the name lists and the record made by addEmployee share this type name; if one of
// them used another, a newly added employee would not turn up among the choices or resolve to an
// ID.
const QString employeeType = QStringLiteral("Employee");

// Title comes before ID in these helpers and both are QString, so swapped arguments still compile
// and would give the field its title as ID.
FieldDefPtr text(const QString &title, const QString &id, bool required = false)
{
    return std::make_shared<TextFieldDef>(title, id, TextFieldDef::Settings{.required = required, .maxLength = 255});
}

// InputType::time turns the same kind of field into a time entry, so a form that needs both asks
// with two fields under separate IDs.
FieldDefPtr date(const QString &title, const QString &id, bool required = false, InputType type = InputType::date)
{
    return std::make_shared<DateFieldDef>(title, id, DateFieldDef::Settings{.required = required, .inputType = type});
}

// Headings carry no ID. An empty title with a subtitle, as in the Health Monitoring block, starts
// a further section without repeating the main heading.
FieldDefPtr heading(const QString &title, const QString &subtitle)
{
    return std::make_shared<TitleFieldDef>(title, QString(), TitleFieldDef::Settings{.subtitle = subtitle, .prominent = true});
}

FieldDefPtr checks(const QString &title, const QString &id, const QStringList &options)
{
    return std::make_shared<CheckboxSetDef>(title, id, options);
}

// The employee is stored by its record's ID, which every employee has as
// soon as it is stored here (the "ID" inside the data only comes from a
// server that chose to send one), the same link that older submissions get
// when they are repaired after an update.
Value employeeID(const Value &name)
{
    // The name is tried before the ID lookup further down, so a text that is both one employee's
    // name and another's ID is taken as the name. On a match the record's own ID comes first, then
    // the "ID" in its data; a record with neither falls through to the checks below instead of
    // returning here.
    if (const SubmissionPtr e = data_manager::getSubmissionWhere(employeeType, QStringLiteral("Name"), name)) {
        if (!e->id().isEmpty())
            return Value(e->id());
        const Value sent = e->data().value(QStringLiteral("ID"));
        if (!sent.isNull())
            return sent;
    }
    // A stored reference packed again (a record edited later) stays what it was.
    if (data_manager::getEmployeeByID(name))
        return name;
    // An employee without any ID keeps its name, never a null that names nobody.
    return name.isNull() || name.toText().isEmpty() ? Value() : name;
}

// Undoes employeeID. A stored ID gives the Name its record holds now, so a renamed employee
// appears under the new name in older submissions too.
Value employeeName(const Value &stored)
{
    // The stored form is always text, so IDs are looked up before a text is
    // taken for a name written by older versions.
    if (const SubmissionPtr e = data_manager::getEmployeeByID(stored))
        return e->data().value(QStringLiteral("Name"));
    // An ID that matches no employee is also a text and comes back as it is. The text "null" is
    // refused as a name and, like a value that is no text, ends in the empty Value below.
    if (stored.isString() && stored.toText() != QLatin1String("null"))
        return stored;
    return {};
}

// The name is taken by value because the coroutine can suspend at the co_await: a reference
// parameter could point to a string already destroyed when it resumes.
QCoro::Task<QString> addEmployee(QString name)
{
    // A name made only of spaces is turned away before a record exists, and the text returned is
    // then the message rather than a name. Trimming serves this test alone; an accepted name is
    // stored and returned with its spaces.
    if (name.trimmed().isEmpty())
        co_return QStringLiteral("A name is required to add a new member");
    auto employee = std::make_shared<QVLFormSubmission>(employeeType);
    employee->setData(ValueMap{{QStringLiteral("Name"), Value(name)}});
    // employeeID finds the record by its name, so the add has to finish before the name is handed
    // back as a choice.
    co_await data_manager::addSubmission(employee);
    co_return name;
}

// Titles repeat here ("Due by" four times, "Type" twice), so the ID alone tells the reminders
// apart, for example HealthReminderDue and HazardReminderDue. A new reminder needs a prefix of its
// own.
FieldList buildToolbox()
{
    // getEmployeeAutocomplete makes a field required by default; the explicit false leaves the
    // person for each reminder optional.
    const auto who = [](const QString &id) {
        return getEmployeeAutocomplete(id, QStringLiteral("Task Assigned to"), std::nullopt, false);
    };
    return {
        std::make_shared<DynamicFieldDef>("Your Business Name", "ClientName", businessName),
        date("Meeting Date", "MeetingDate"),
        text("Site", "Site"),
        std::make_shared<TextFieldDef>("Attendees", "Attendees", TextFieldDef::Settings{.lines = 4}),
        std::make_shared<RepeatingFormDef>("Issue raised/subject discussed", "Issues",
                                           FieldList{std::make_shared<TextFieldDef>("", "Issue")},
                                           RepeatingFormDef::Settings{.reorderable = true}),
        std::make_shared<CheckboxFieldDef>("N/A", "NA"),
        heading("Drill & Test Reminder", "Equipment Test & Tagging"),
        who("EquipmentReminderWho"),
        date("Due by", "EquipmentReminderDue"),
        date("Completed on", "EquipmentReminderCompleted"),
        heading("", "Health Monitoring"),
        text("Type", "HealthReminderType"),
        who("HealthReminderWho"),
        date("Due by", "HealthReminderDue"),
        date("Done", "HealthReminderCompleted"),
        heading("", "Emergency Drill"),
        text("Type", "EmergencyReminderType"),
        who("EmergencyReminderWho"),
        date("Due by", "EmergencyReminderDue"),
        date("Done", "EmergencyReminderCompleted"),
        heading("", "Check Hazard Register"),
        who("HazardReminderWho"),
        date("Due by", "HazardReminderDue"),
        date("Done", "HazardReminderCompleted"),
    };
}

FieldList buildSiteCheck()
{
    // The inner lambda copies key because it can outlive this call, while the temporary QString
    // made from "ClientName" does not. It looks up StarterSiteCheck values under the same ID as
    // the field it serves.
    const auto earlier = [](const QString &key) {
        return suggestions::containing([key] { return data_manager::getField(QStringLiteral("StarterSiteCheck"), key); });
    };
    const FieldList unfamiliar{
        text("Unfamiliar Hazard", "Hazard"),
        text("Controls to Be Applied", "Controls"),
        std::make_shared<CheckboxSetDef>("JSA Available", "JSA", QStringList{"Yes", "No"},
                                         CheckboxSetDef::Settings{.single = true}),
    };
    // getWorker(true) feeds the name field and getWorker(false) the phone field, so the flag has
    // to follow the field. Names are suggested by containing, numbers by startingWith.
    const FieldList workers{
        std::make_shared<AutoCompleteDef>(
            "Name", "Name",
            AutoCompleteDef::Settings{.suggestions = suggestions::containing([] { return data_manager::getWorker(true); })}),
        std::make_shared<AutoCompleteDef>(
            "Phone number", "Phone",
            AutoCompleteDef::Settings{.inputType = KeyboardType::phone,
                                      .suggestions = suggestions::startingWith([] { return data_manager::getWorker(false); })}),
    };
    return {
        std::make_shared<AutoCompleteDef>(
            "Client Name", "ClientName",
            AutoCompleteDef::Settings{.required = true, .suggestions = earlier("ClientName"), .topOfForm = true}),
        std::make_shared<AddressFieldDef>("Site Address", "SiteAddress", AddressFieldDef::Settings{.required = true}),
        date("Date", "Date", true),
        date("Time", "Time", true, InputType::time),
        std::make_shared<AutoCompleteDef>(
            "Contractor Name", "ContractorName",
            AutoCompleteDef::Settings{.required = true, .suggestions = earlier("ContractorName"), .topOfForm = true}),
        checks("Personal Safety", "PersonalSafetyText",
               {"I am fit for work", "I am authorised to do this job",
                "I understand the job and how to use the equipment needed", "The job is within my capabilities",
                "I have the PPE needed for this job", "I am protected from effects of weather"}),
        checks("Site Control", "SiteControlText",
               {"Site safety assessment completed", "Site access ways clear and unimpeded",
                "Work area is adequate for the job", "Emergency plan for this site identified",
                "Warning signboard or cone is in place", "CARE Card inductions are completed"}),
        checks("Process & Work Method", "ProcessWorkMethodText",
               {"A Safe Work Method Statement (SWMS) is in place for this job",
                "Hazards, risks and controls needed for this job identified on Hazard Register",
                "Job Safety Analysis (JSA) completed for unfamiliar hazards (see below)",
                "Risks to the safety of others on site identified and managed",
                "Risks from activity of others identified and managed",
                "Fall from height potential identified and managed", "Asbestos recognized and managed"}),
        checks("Equipment, Tools & Materials", "EquipmentToolsMaterialText",
               {"Electrical items tagged & current", "Tools and equipment in good condition and suitable for the job",
                "Chemicals are properly stored and handled", "Safety Data Sheets (SDS) available for all chemicals on site",
                "First Aid Kit available", "Fire extinguisher available"}),
        std::make_shared<RepeatingFormDef>("Identified Unfamiliar Hazard ", "UnfamiliarHazardText", unfamiliar,
                                           RepeatingFormDef::Settings{.reorderable = true}),
        std::make_shared<RepeatingFormDef>("Workers On Site/People Met On Site ", "WorkersText", workers,
                                           RepeatingFormDef::Settings{.required = true, .reorderable = true}),
    };
}

} // namespace

// The names go in as a function, not as a list read here, because the forms holding this field are
// built once and would otherwise keep the employees known at that moment. No mapping is set, so
// unlike getEmployeeField this field does not turn a name into an ID.
std::shared_ptr<AutoCompleteDef> getEmployeeAutocomplete(const QString &id, const QString &title,
                                                         std::optional<int> maxLength, bool required, bool topOfForm)
{
    return std::make_shared<AutoCompleteDef>(
        title, id,
        AutoCompleteDef::Settings{
            .required = required,
            .suggestions = suggestions::containing([] { return data_manager::getField(employeeType, QStringLiteral("Name")); }),
            .topOfForm = topOfForm,
            .maxLength = maxLength});
}

// The nullopt stands where fixed options would go, since the choices come from generator. A picked
// name passes through employeeID on its way into the data and through employeeName on its way out.
// The field is required whatever the caller passes; single only decides between one employee and
// several.
std::shared_ptr<CheckboxSetDef> getEmployeeField(const QString &title, const QString &id, bool single)
{
    return std::make_shared<CheckboxSetDef>(
        title, id, std::nullopt,
        CheckboxSetDef::Settings{.required = true,
                                 .dropdown = true,
                                 .single = single,
                                 .generator = [] { return data_manager::getField(employeeType, QStringLiteral("Name")); },
                                 .addNew = addEmployee,
                                 .getMap = employeeID,
                                 .fromMap = employeeName});
}

// The form data is not used; the parameter is there to fit the function that DynamicFieldDef
// takes. No current member and a null name both give "-", while a name that is empty but not null
// is returned as it is.
Value businessName(const ValueMap &)
{
    const std::shared_ptr<Member> member = Member::getCurrent();
    const QString name = member ? member->businessName() : QString();
    return name.isNull() ? Value("-") : Value(name);
}

// Built at the first call and kept until the program ends, so the returned reference stays valid.
// Callers share the same field objects, and a change made to one would reach every later user of
// the form.
const FieldList &toolboxMeetingFields()
{
    static const FieldList fields = buildToolbox();
    return fields;
}

const FieldList &siteCheckFields()
{
    static const FieldList fields = buildSiteCheck();
    return fields;
}

const FieldList &emergencyDrillFields()
{
    // Only the type of emergency may stay empty; date, time and site are required.
    static const FieldList fields{
        std::make_shared<TitleFieldDef>("Record Emergency Drills", "title", TitleFieldDef::Settings{.prominent = true}),
        text("Type of Emergency", "Type"),
        date("Date", "Date", true),
        date("Time", "Time", true, InputType::time),
        text("Site", "Site", true),
    };
    return fields;
}

// The false asks for a picker with several choices, so one plan can cover a whole team. The staff
// field is still required because getEmployeeField sets that itself, while the topic and both
// dates are optional.
const FieldList &trainingPlanFields()
{
    static const FieldList fields{
        text("Topic", "Topic"),
        getEmployeeField(QStringLiteral("Staff"), QStringLiteral("Staff"), false),
        date("Date Due", "TrainingDueDate"),
        date("Date Done", "TrainingDateDone"),
    };
    return fields;
}

} // namespace daily_forms

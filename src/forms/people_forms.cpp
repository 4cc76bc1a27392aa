/*
 * Builds the field lists of the employee, induction, safety items, training record and induction
 * register forms. Each public function makes its list once, in a function-local static, and
 * returns a reference to it, so callers share the same definitions for the life of the process.
 * Manager names and induction resources can change meanwhile, so the fields hold functions that
 * read them instead of fixed lists. Two conversion functions translate resources between name and
 * stored value, using InductionResource records first and the built-in table as fallback.
 */
#include "people_forms.h"

#include "AutoCompleteDef.h"
#include "CheckboxSetDef.h"
#include "DateFieldDef.h"
#include "FileFieldDef.h"
#include "RepeatingFormDef.h"
#include "TextFieldDef.h"
#include "daily_forms.h"
#include "data_manager.h"
#include "suggestions.h"

using namespace ombrel;

namespace people_forms {

// The numbers are what resourceToStored returns for a built-in name and resourceFromStored looks
// up again, so renumbering an entry would make values already kept resolve to another name.
const QList<QPair<QString, int>> &resouce_defaults()
{
    static const QList<QPair<QString, int>> resources{
        {"Induction/Training Info", 1}, {"Hazard Register", 2}, {"Hazards Notice", 3}, {"Care Card", 4}};
    return resources;
}

namespace {

const QString resourceType = QStringLiteral("InductionResource");

FieldDefPtr text(const QString &title, const QString &id, bool required = false)
{
    return std::make_shared<TextFieldDef>(title, id, TextFieldDef::Settings{.required = required, .maxLength = 255});
}

FieldDefPtr date(const QString &title, const QString &id, bool required = false)
{
    return std::make_shared<DateFieldDef>(title, id, DateFieldDef::Settings{.required = required});
}

FieldDefPtr checks(const QString &title, const QString &id, const QStringList &options)
{
    return std::make_shared<CheckboxSetDef>(title, id, options);
}

const QStringList &clothingOptions()
{
    static const QStringList options{"Gloves - rubber", "Gloves - leather", "Apron", "Overalls", "Hard hat",
                                     "Hi-visibility vest", "Gumboots", "Safety boots", "Goggles", "Full face protector",
                                     "Ear muffs", "Ear plugs", "Sun screen", "Sun hat", "Leggings", "Gaiters", "Other"};
    return options;
}

const QStringList &equipmentOptions()
{
    static const QStringList options{"Residual Current Device (RCD)", "Mobile phone", "Wet floor sign",
                                     "Trip hazard sign", "Tongs", "Sharps container", "Spill kit", "First aid kit",
                                     "Other"};
    return options;
}

// "Other details" shows only while the row's item holds "Other".
RepeatingFormDef::IncludeField otherOnlyWhenChosen(const QString &itemKey)
{
    // The key is captured by value because the returned function outlives this call inside the
    // form definition.
    return [itemKey](const ValueMap &row, const QString &fieldId) {
        // "Other" is both the id of the details field and the text of the option that reveals it.
        // A field with a different id is kept whatever the row holds.
        if (fieldId != QLatin1String("Other"))
            return true;
        const Value item = row.value(itemKey);
        // The choice may arrive as a text or as a list. In a text "Other" may stand anywhere, so a
        // new option whose name includes that word would reveal the details too; in a list one
        // entry must equal it. With "Apron" the details stay hidden, with "Other" they show.
        if (item.isString())
            return item.toText().contains(QLatin1String("Other"));
        return item.toList().contains(Value("Other"));
    };
}

FieldDefPtr issuedItems(const QString &title, const QString &id, const QStringList &options, const QString &itemKey,
                        bool reorderable)
{
    // itemKey names the item field here and is also what the row filter looks up, so both must get
    // the same key or the filter would not find the choice. Each row nests a second repeating
    // form, so one issued item can carry several check dates.
    const FieldList row{
        std::make_shared<CheckboxSetDef>("Item", itemKey, options,
                                         CheckboxSetDef::Settings{.dropdown = true, .single = true}),
        text("Other details", "Other"),
        date("Date Issued", "DateIssued"),
        std::make_shared<RepeatingFormDef>("Checked", "Checked", FieldList{date("Date", "Date")},
                                           RepeatingFormDef::Settings{.reorderable = reorderable}),
    };
    return std::make_shared<RepeatingFormDef>(
        title, id, row,
        RepeatingFormDef::Settings{.includeField = otherOnlyWhenChosen(itemKey), .reorderable = reorderable});
}

FieldDefPtr safetyInformation(bool reorderable)
{
    return std::make_shared<RepeatingFormDef>("Safety Information", "SafetyInformationText",
                                              FieldList{text("Item", "Item"), date("Date Issued", "DateIssued")},
                                              RepeatingFormDef::Settings{.reorderable = reorderable});
}

QStringList resourceNames()
{
    // Stored resources replace the built-in ones rather than adding to them: with a single stored
    // name only that name is offered, and the built-in names appear only while there is none.
    const QStringList names = data_manager::getField(resourceType, QStringLiteral("Name"));
    if (!names.isEmpty())
        return names;
    QStringList builtIn;
    for (const auto &[name, number] : resouce_defaults())
        builtIn << name;
    return builtIn;
}

// Turns a chosen name into the value to keep. A stored resource gives its ID and wins over a
// built-in one of the same name; without such a record "Care Card" becomes 4. A name known to
// neither gives a default Value.
Value resourceToStored(const Value &name)
{
    if (const SubmissionPtr r = data_manager::getSubmissionWhere(resourceType, QStringLiteral("Name"), name))
        return r->data().value(QStringLiteral("ID"));
    for (const auto &[builtIn, number] : resouce_defaults()) {
        if (name.isString() && name.toText() == builtIn)
            return Value(number);
    }
    return {};
}

// Reverses resourceToStored and tries the sources in the same order, so a record whose ID equals a
// built-in number takes precedence here too.
Value resourceFromStored(const Value &stored)
{
    if (const SubmissionPtr r = data_manager::getSubmissionWhere(resourceType, QStringLiteral("ID"), stored))
        return r->data().value(QStringLiteral("Name"));
    // The built-in numbers are compared in decimal form, so a stored value whose text is "4"
    // becomes "Care Card".
    const QString text = stored.toText();
    for (const auto &[name, number] : resouce_defaults()) {
        if (QString::number(number) == text)
            return Value(name);
    }
    // An unknown value comes back unchanged, unlike in resourceToStored, so it is still there to
    // show when its resource cannot be found.
    return stored;
}

} // namespace

const FieldList &employeeFields()
{
    static const FieldList fields{text("Name", "Name", true)};
    return fields;
}

const FieldList &employeeInductionFields()
{
    // The manager suggestions call getEmployees through a lambda because this list is built once;
    // names read directly here would stay those of that moment.
    static const FieldList fields{
        daily_forms::getEmployeeField(),
        date("Employee Start Date", "EmployeeStartDate", true),
        std::make_shared<AutoCompleteDef>(
            "Manager", "Manager",
            AutoCompleteDef::Settings{.suggestions = suggestions::containing([] { return data_manager::getEmployees(); })}),
        checks("Workplace - I have been shown/introduced to:", "WorkplaceText",
               {"my supervisor", "key jobs, responsibilities", "work areas, facilities (toilets etc)", "site message book"}),
        checks("Hazards - I know:", "HazardsText",
               {"the hazards in my workplace", "the controls for these hazards", "how to report hazards",
                "where the hazards register is kept", "I will get results of health monitoring"}),
        checks("Employment Conditions - I know", "EmploymentConditionsText",
               {"my work times & breaks", "pay rate & how I am paid", "leave entitlement",
                "sick leave & who to call if I am sick", "how to use & maintain PPE", "my H&S responsibilities"}),
        checks("Health & safety - I know how to:", "HealthAndSafetyText",
               {"do my job safely", "locate H&S information", "use safety signs & what they mean",
                "use safety equipment & guards", "use and maintain safety equipment", "use and maintain equipment",
                "safely use chemicals"}),
        checks("Incidents & injuries - I know:", "IncidentsAndInjuriesText",
               {"how to report a notifiable event", "how to report early signs of discomfort",
                "where to locate report forms", "reports will be investigated"}),
        daily_forms::getEmployeeAutocomplete(QStringLiteral("ReportIncidentsTo"), QStringLiteral("Report Incidents To")),
        issuedItems("Personal Protective Clothing", "PersonalProtectiveClothingText", clothingOptions(), "Equipment", false),
        issuedItems("Protective Equipment", "ProtectiveEquipmentText", equipmentOptions(), "Equipment", false),
        safetyInformation(false),
    };
    return fields;
}

const FieldList &safetyItemsIssuedFields()
{
    // Rows here keep their item under "Item", while the induction form uses "Equipment" for the
    // same options. Code that reads rows of both forms must allow for the two keys.
    static const FieldList fields{
        issuedItems("Personal Protective Clothing", "PersonalProtectiveClothingText", clothingOptions(), "Item", true),
        issuedItems("Protective Equipment", "ProtectiveEquipmentText", equipmentOptions(), "Item", true),
        safetyInformation(true),
        daily_forms::getEmployeeField(),
    };
    return fields;
}

const FieldList &trainingRecordFields()
{
    static const FieldList fields{
        daily_forms::getEmployeeField(),
        text("Trained in...", "Competency", true),
        std::make_shared<CheckboxSetDef>("Verified By", "VerifiedBy", QStringList{"Certificate on file", "Training"},
                                         CheckboxSetDef::Settings{.dropdown = true, .single = true}),
        std::make_shared<FileFieldDef>("Certificate", "Certificate", FileFieldDef::Settings{.fileType = FileType::DOCUMENT}),
        daily_forms::getEmployeeAutocomplete(QStringLiteral("Trainer"), QStringLiteral("Trainer"), std::nullopt, false),
        date("Training Date", "TrainingDate", true),
    };
    return fields;
}

const FieldList &inductionRegisterFields()
{
    // The resource set has no fixed options: resourceNames supplies them and the two conversions
    // translate them. Change the three together, since a name that resourceToStored cannot resolve
    // yields no usable value.
    static const FieldList fields{
        daily_forms::getEmployeeAutocomplete(QStringLiteral("People"), QStringLiteral("Person/s Inducted / Trained"),
                                             std::nullopt, true, true),
        date("Induction Date", "InductionDate", true),
        std::make_shared<CheckboxSetDef>(
            "Type of Induction / Training", "Type",
            QStringList{"New Worker Induction", "New Site Induction", "Client Induction", "Regular Training"},
            CheckboxSetDef::Settings{.single = true}),
        std::make_shared<CheckboxSetDef>("Resources Used", "InductionResourcesText", std::nullopt,
                                         CheckboxSetDef::Settings{.generator = resourceNames,
                                                                  .getMap = resourceToStored,
                                                                  .fromMap = resourceFromStored}),
    };
    return fields;
}

} // namespace people_forms

/*
 * Derives a RegisterTablePDF from a form definition. A loop first gives each printable field a
 * column that reads its own ID, then certain form types insert functions that tidy particular
 * values, so those must come after the loop. The builder is made from these columns and receives
 * its last settings directly. The column functions run later, once per submission, when the PDF is
 * built.
 */
#include "generic_form.h"

#include "ContentFieldDef.h"
#include "FileFieldDef.h"
#include "LinkFieldDef.h"
#include "data_manager.h"
#include "pdf_util.h"

using namespace ombrel;

namespace {

using Column = RegisterTablePDF::Column;

// Texts must match in full and in case. Values that are neither text nor a list never match.
bool isOrHolds(const Value &value, const QString &text)
{
    if (value.isString())
        return value.toStringValue() == text;
    // One matching entry is enough, so blankWhen with "None" also blanks a list of "None" and
    // "Fog".
    return value.isList() && value.toList().contains(Value(text));
}

// Blank when the value is (or holds) `blank`, else the value.
Column blankWhen(const QString &key, const QString &blank)
{
    // Captures copies: the function is called long after the arguments of blankWhen are gone.
    return [key, blank](const ValueMap &data) {
        const Value value = data.value(key);
        return isOrHolds(value, blank) ? Value(QString()) : value;
    };
}

// `emptyWhenAbsent` decides what a missing answer becomes: an empty list when true, or whatever
// cleanOther makes of the null value when false.
Column otherCleaned(const QString &key, bool emptyWhenAbsent)
{
    return [key, emptyWhenAbsent](const ValueMap &data) {
        const Value value = data.value(key);
        if (value.isNull() && emptyWhenAbsent)
            return Value(ValueList{});
        return pdf_util::cleanOther(value);
    };
}

// True for fields that get no column: links, content, and files other than photos. Photos stay
// because the table can show them.
bool storesNothing(const FieldDefPtr &field)
{
    if (dynamic_cast<const LinkFieldDef *>(field.get()) || dynamic_cast<const ContentFieldDef *>(field.get()))
        return true;
    const auto *file = dynamic_cast<const FileFieldDef *>(field.get());
    return file && file->fileType() != FileType::PHOTO;
}

} // namespace

namespace generic_form {

Value hazardsWithControls(const ValueMap &data)
{
    Value hazards = data.value(QStringLiteral("HazardText"));
    // Hazards stored as one text are split at commas, so "Dust,Noise" is handled like a list of
    // two.
    if (hazards.isString())
        hazards = Value::fromStringList(hazards.toStringValue().split(u','));
    // Nothing stored, or any other kind of value, is passed on unchanged.
    if (!hazards.isList())
        return hazards;
    ValueList shown;
    for (const Value &hazard : hazards.toList()) {
        const QString name = hazard.toText();
        const QStringList controls = data_manager::getControlsForHazard(name);
        // With 19 controls, start is 0, 8 and 16, giving groups of 8, 8 and 3; mid() stops at the
        // end of the list. The first group is titled with the hazard's name, the others with "
        // cont." added. A hazard without controls adds no group.
        for (qsizetype start = 0; start < controls.size(); start += 8) {
            const QString title = start == 0 ? name : name + QStringLiteral(" cont.");
            shown << Value(ValueMap{{title, Value::fromStringList(controls.mid(start, 8))}});
        }
    }
    return shown;
}

// `definition` must not be null, as it is read at once.
std::shared_ptr<RegisterTablePDF> getGenericForm(const DefinitionPtr &definition, bool verticalForm)
{
    RegisterTablePDF::Columns columns;
    QHash<QString, QString> titleMap;
    for (const FieldDefPtr &field : definition->allFields()) {
        if (definition->ignoreFields.contains(field->id()) || storesNothing(field))
            continue;
        const QString id = field->id();
        columns.insert(id, [id](const ValueMap &data) { return data.value(id); });
        titleMap.insert(id, field->title());
    }

    const QString &type = definition->id;
    if (type == QLatin1String("InvestigationModel")) {
        columns.insert("SiteConditionContributionToEvent", blankWhen("SiteConditionContributionToEvent", "Blank"));
    } else if (type == QLatin1String("InjuryIncidentModel")) {
        columns.insert("TypeOfEvent", [](const ValueMap &data) {
            const Value value = data.value(QStringLiteral("TypeOfEvent"));
            return value == Value("Minor") ? Value("Minor (non-notifable)") : value;
        });
        columns.insert("Weather", blankWhen("Weather", "None"));
        columns.insert("Lighting", blankWhen("Lighting", "None"));
        columns.insert("VehicleTraffic", blankWhen("VehicleTraffic", "Blank"));
        columns.insert("PedestrianTraffic", blankWhen("PedestrianTraffic", "Blank"));
    } else if (type == QLatin1String("EmployeeInduction")) {
        for (const char *key : {"PersonalProtectiveClothingText", "ProtectiveEquipmentText", "SafetyInformationText"})
            columns.insert(key, otherCleaned(key, true));
    } else if (type == QLatin1String("InductionResource")) {
        for (const char *key : {"PersonalProtectiveClothingText", "ProtectiveEquipmentText"})
            columns.insert(key, otherCleaned(key, false));
    } else if (type == QLatin1String("SafeWorkProcess")) {
        columns.insert("HazardText", hazardsWithControls);
    }

    RegisterTablePDF::Options options;
    options.definition = definition;
    // Overrides the landscape default; getTable then repeats no title row.
    options.landscape = false;
    options.titleMap = titleMap;
    options.verticalForm = verticalForm;
    auto builder = std::make_shared<RegisterTablePDF>(definition->title, columns, options);
    // These are matched against printed titles, not field IDs. Without any, the columns keep their
    // order.
    builder->priorityOrder = definition->priorityTitles.value_or(QStringList());

    if (type == QLatin1String("SafeWorkProcess")) {
        // The builder has its own copies of the columns and titles, so changes from here on must
        // go through it. The controls are already printed inside HazardText by
        // hazardsWithControls.
        builder->columns.remove(QStringLiteral("Controls"));
        builder->titleMap->remove(QStringLiteral("Controls"));
    }
    if (type == QLatin1String("InjuryIncidentModel") || type == QLatin1String("InvestigationModel")) {
        builder->additionalTitle = QStringLiteral("Note");
        builder->additionalItems = [](const SubmissionList &) { return ValueList{retentionNote}; };
    }
    if (type == QLatin1String("EmployeeTrainingRecord"))
        builder->columns.insert("Employee", [](const ValueMap &data) { return Value(data_manager::getEmployeeName(data)); });
    return builder;
}

} // namespace generic_form

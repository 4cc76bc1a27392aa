/*
 * Describes the toolbox meeting as a RegisterTablePDF: an ordered list of titles, each paired with
 * a function that later pulls its value from a meeting's data, plus the page options. No meeting
 * data is read here.
 */
#include "toolbox.h"

#include "register_columns.h"

using namespace register_columns;

namespace toolbox {

std::shared_ptr<RegisterTablePDF> getToolboxPDF()
{
    // The kind of function decides what an absent key becomes: Site, Attendees and Issues give an
    // empty list, the others an empty string. The order here is the order of the titles handed to
    // the table.
    RegisterTablePDF::Columns columns{
        {"COMPANY", textOf("ClientName")},
        {"DATE", textOf("MeetingDate")},
        {"SITE", listOf("Site")},
        {"ATTENDEES", listOf("Attendees")},
        {"ISSUES RAISED / SUBJECTS DISCUSSED", listOf("Issues")},
        {"EQUIPMENT TEST & TAGGING ASSIGNED TO", textOf("EquipmentReminderWho")},
        {"EQUIPMENT TEST & TAGGING DUE", textOf("EquipmentReminderDue")},
        {"EQUIPMENT TEST & TAGGING COMPLETED", textOf("EquipmentReminderCompleted")},
        {"HEALTH MONITORING TYPE", textOf("HealthReminderType")},
        {"HEALTH MONITORING ASSIGNED TO", textOf("HealthReminderWho")},
        {"HEALTH MONITORING DUE", textOf("HealthReminderDue")},
        {"HEALTH MONITORING COMPLETED", textOf("HealthReminderCompleted")},
        {"EMERGENCY DRILL TYPE", textOf("EmergencyReminderType")},
        {"EMERGENCY DRILL ASSIGNED TO", textOf("EmergencyReminderWho")},
        {"EMERGENCY DRILL DUE", textOf("EmergencyReminderDue")},
        {"EMERGENCY DRILL COMPLETED", textOf("EmergencyReminderCompleted")},
        {"CHECK HAZARD REGISTER ASSIGNED TO", textOf("HazardReminderWho")},
        {"CHECK HAZARD REGISTER DUE", textOf("HazardReminderDue")},
        {"CHECK HAZARD REGISTER COMPLETED", textOf("HazardReminderCompleted")},
    };
    // The nineteen titles need height rather than width when they run down the side.
    RegisterTablePDF::Options options;
    options.landscape = false;
    options.verticalForm = true;
    return std::make_shared<RegisterTablePDF>(QStringLiteral("TOOLBOX/SAFETY MEETING"), columns, options);
}

} // namespace toolbox

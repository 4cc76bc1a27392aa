#pragma once

#include <QString>
#include <optional>

// Meeting reminders as the running application has them: the calendar they
// go to (a CalDAV account from the settings, else the local calendar file in
// the data folder), the questions they may ask, and the toolbox meeting's
// post-submission step.
namespace reminder_setup {

void install(const QString &dataFolder);
// The local calendar file when reminders go there.
std::optional<QString> localCalendarFile();

} // namespace reminder_setup

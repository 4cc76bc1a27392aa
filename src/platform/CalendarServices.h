#pragma once

#include "CalendarService.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// The calendar that meeting reminders go to: the CalDAV account of the
// settings' calendar/caldav_url, or, when that is empty, the local calendar
// file `localFile`. `askPassword` is asked for the account's password when
// the secret store has none (or the server refused it); none means cancelled.
std::shared_ptr<CalendarService> makeCalendarService(
    const QString &localFile, std::function<QCoro::Task<std::optional<QString>>()> askPassword);

} // namespace platform

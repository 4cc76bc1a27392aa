#include "CalendarServices.h"

#include "LocalCalendarFile.h"

#include "Config.h"

namespace platform {

std::shared_ptr<CalendarService> makeCalendarService(
    const QString &localFile, std::function<QCoro::Task<std::optional<QString>>()> askPassword)
{
    const ombrel::Config &config = ombrel::Config::global();
    if (config.value(QStringLiteral("calendar/caldav_url")).isEmpty())
        return std::make_shared<LocalCalendarFile>(localFile);
    Q_UNUSED(askPassword);
    // TODO(CalDAV): return std::make_shared<CalDavCalendar>(QUrl(url), username, PlatformServices::credentials(), std::move(askPassword));
    return std::make_shared<LocalCalendarFile>(localFile); // CALDAV-PLACEHOLDER: the CalDAV backend goes here
}

} // namespace platform

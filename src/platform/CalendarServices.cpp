/*
 * Reads the configured account address at the moment of the call and builds the matching kind of
 * calendar; the object returned does not switch kind afterwards.
 */
#include "CalendarServices.h"

#include "CalDavCalendar.h"
#include "Config.h"
#include "LocalCalendarFile.h"
#include "PlatformServices.h"

#include <QUrl>

namespace platform {

std::shared_ptr<CalendarService> makeCalendarService(
    const QString &localFile, std::function<QCoro::Task<std::optional<QString>>()> askPassword)
{
    const ombrel::Config &config = ombrel::Config::global();
    const QString url = config.value(QStringLiteral("calendar/caldav_url"));
    // The password callback is dropped here, since the local file needs no login.
    if (url.isEmpty())
        return std::make_shared<LocalCalendarFile>(localFile);
    return std::make_shared<CalDavCalendar>(QUrl(url), config.value(QStringLiteral("calendar/caldav_username")),
                                            PlatformServices::credentials(), std::move(askPassword));
}

} // namespace platform

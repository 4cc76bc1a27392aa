/*
 * Writes and reads dates through the one storage pattern; reading goes through DatePattern, while
 * writing builds the text directly for valid dates with a four-digit year.
 */
#include "StorageFormat.h"

#include "DatePattern.h"

#include <cstdio>

namespace ombrel::StorageFormat {

QString formatDate(const DateTime &date)
{
    const DateTime local = date.isUtc() ? date.toLocal() : date;
    const QDate day = local.toQDateTime().date();
    const int year = astronomicalYearFromQt(day.year());
    // An invalid date has to leave here: its weekday and month are 0, which would index before the
    // start of both name tables.
    if (!local.isValid() || year < 1000 || year > 9999)
        return DatePattern::format(local, datePattern());
    // What the pattern writes, without reading each part through the zone again
    // (every stored record's dates come this way).
    static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QTime time = local.toQDateTime().time();
    // Hours 0 and 12 both show as 12, the rest modulo 12: 14 gives 02 PM, 0 gives 12 AM.
    const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    char text[48];
    const int n = std::snprintf(text, sizeof text, "%s %s %d %04d %02d:%02d:%02d %s", days[day.dayOfWeek() - 1],
                                months[day.month() - 1], day.day(), year, hour12, time.minute(), time.second(),
                                time.hour() < 12 ? "AM" : "PM");
    return QString::fromLatin1(text, n);
}

std::optional<DateTime> parseDate(const QString &text)
{
    return DatePattern::parse(text, datePattern());
}

} // namespace ombrel::StorageFormat

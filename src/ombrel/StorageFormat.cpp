#include "StorageFormat.h"

#include "DatePattern.h"

namespace ombrel::StorageFormat {

QString formatDate(const DateTime &date)
{
    return DatePattern::format(date.isUtc() ? date.toLocal() : date, datePattern());
}

std::optional<DateTime> parseDate(const QString &text)
{
    return DatePattern::parse(text, datePattern());
}

} // namespace ombrel::StorageFormat

#pragma once

#include "DateTime.h"

#include <QString>
#include <optional>

namespace ombrel::StorageFormat {

// "Tue Mar 5 2024 02:30:00 PM": how the store and the wire format write dates.
inline const QString datePattern() { return QStringLiteral("EEE MMM d yyyy hh:mm:ss aa"); }

// Local wall-clock time, whole seconds.
QString formatDate(const DateTime &date);
std::optional<DateTime> parseDate(const QString &text);

} // namespace ombrel::StorageFormat

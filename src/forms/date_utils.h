#pragma once

#include "DateTime.h"
#include "Value.h"

#include <QString>

namespace date_utils {

// A date pattern with English names (see ombrel::DatePattern).
class DateFormat
{
public:
    explicit DateFormat(QString pattern) : m_pattern(std::move(pattern)) {}
    QString format(const ombrel::DateTime &value) const;
    const QString &pattern() const { return m_pattern; }

private:
    QString m_pattern;
};

// "Tuesday, March 5, 2024"
const DateFormat &date();
// "2:30PM"
const DateFormat &time();
// "Tuesday, March 5, 2024 at 2:30PM"
const DateFormat &both();

// Null gives ""; a date-time is formatted; a text is read as ISO-8601 and
// formatted, or logged and returned as it is when it is no date; anything
// else gives its text form.
QString getFormatted(const ombrel::Value &value, const DateFormat &format);

} // namespace date_utils

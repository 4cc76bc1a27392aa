/*
 * Turns values into display text through three shared formats, for a date, a time or both
 * together. getFormatted chooses the conversion by the value's type, and DateFormat passes its
 * pattern on to DatePattern.
 */
#include "date_utils.h"

#include "DatePattern.h"
#include "StackTrace.h"
#include "log_manager.h"

namespace date_utils {

QString DateFormat::format(const ombrel::DateTime &value) const
{
    return ombrel::DatePattern::format(value, m_pattern);
}

const DateFormat &date()
{
    static const DateFormat f(QStringLiteral("EEEE, MMMM d, yyyy"));
    return f;
}

const DateFormat &time()
{
    static const DateFormat f(QStringLiteral("h:mma"));
    return f;
}

const DateFormat &both()
{
    // The quotes keep the word "at" literal; without them its "a" would be read as the AM/PM
    // letter, as in h:mma.
    static const DateFormat f(QStringLiteral("EEEE, MMMM d, yyyy 'at' h:mma"));
    return f;
}

QString getFormatted(const ombrel::Value &value, const DateFormat &format)
{
    if (value.isNull())
        return QString(QLatin1String(""));
    if (value.isDateTime())
        return format.format(value.toDateTime());
    if (value.isString()) {
        const QString text = value.toStringValue();
        if (const std::optional<ombrel::DateTime> parsed = ombrel::DateTime::parseIso(text))
            return format.format(*parsed);
        log_manager::logError(QStringLiteral("Couldn't parse dateTime: ") + text);
        log_manager::logError(QStringLiteral("Invalid date format: ") + text, ombrel::currentStackTrace());
        return text;
    }
    return value.toText();
}

} // namespace date_utils

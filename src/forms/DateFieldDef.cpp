/*
 * Converts date and time answers between stored values and date-time values, using one text
 * pattern per input type. Both directions pass date-times through and accept the pattern or ISO
 * text, but differ on unreadable text: getResult() keeps it, while fromResult() logs it and
 * returns null.
 */
#include "DateFieldDef.h"

#include "DatePattern.h"
#include "StackTrace.h"
#include "log_manager.h"

using namespace ombrel;

QString DateFieldDef::pattern(InputType type)
{
    switch (type) {
    case InputType::date:
        return QStringLiteral("yyyy-MM-dd");
    case InputType::time:
        return QStringLiteral("HH:mm");
    case InputType::both:
        break;
    }
    return QStringLiteral("EEEE, MMMM d, yyyy 'at' h:mma");
}

Value DateFieldDef::getResult(const Value &value, int) const
{
    if (value.isDateTime())
        return value;
    if (!value.isString())
        return {};
    const QString text = value.toText();
    // Blank text counts as no answer; without this check it would reach the last line and be kept
    // as text.
    if (text.trimmed().isEmpty())
        return {};
    if (const auto iso = DateTime::parseIso(text))
        return Value(*iso);
    if (const auto shown = DatePattern::parse(text, pattern(m_inputType)))
        return Value(*shown);
    // Whatever else older data holds is kept rather than lost.
    return value;
}

Value DateFieldDef::fromResult(const Value &value, int) const
{
    // Null leaves here so that an unanswered field logs no parsing error.
    if (value.isNull() || value.isDateTime())
        return value;
    const QString text = value.toText();
    // The field's own pattern is tried before ISO, the reverse of getResult().
    if (const auto read = DatePattern::parse(text, pattern(m_inputType)))
        return Value(*read);
    if (const auto iso = DateTime::parseIso(text))
        return Value(*iso);
    log_manager::logError(QStringLiteral("error parsing time: ") + text);
    log_manager::logError(QStringLiteral("Invalid date format: ") + text, currentStackTrace(1));
    return {};
}

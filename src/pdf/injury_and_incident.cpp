#include "injury_and_incident.h"

#include "DatePattern.h"
#include "StackTrace.h"
#include "log_manager.h"
#include "pdf_util.h"
#include "register_columns.h"

using namespace ombrel;
using namespace register_columns;

namespace {

// As the shared date formatting of the screens: a date, or ISO text read as
// one; text that is no date is logged and shown as it is.
QString getFormatted(const Value &value, const QString &pattern)
{
    if (value.isNull())
        return QString();
    if (value.isDateTime())
        return DatePattern::format(value.toDateTime(), pattern);
    if (value.isString()) {
        if (const std::optional<DateTime> when = DateTime::parseIso(value.toStringValue()))
            return DatePattern::format(*when, pattern);
        log_manager::logError(QStringLiteral("Couldn't parse dateTime: ") + value.toStringValue());
        log_manager::logError(QStringLiteral("Invalid date format"), currentStackTrace(1));
    }
    return value.toText();
}

RegisterTablePDF::Column tick(const QString &key)
{
    return [key](const ValueMap &data) { return pdf_util::checked(data.value(key)); };
}

} // namespace

namespace injury_and_incident {

ValueList getImmediateActions(const ValueMap &data)
{
    ValueList actions;
    const auto add = [&](const char *key, const char *label) {
        if (pdf_util::checked(data.value(QLatin1String(key))) == Value(true))
            actions << Value(label);
    };
    add("ActionFirstAid", "First Aid");
    add("ActionCorrective", "Corrective Action");
    add("ActionHazardReview", "Hazard Register Review");
    return actions;
}

std::shared_ptr<RegisterTablePDF> getIandIRegisterPDF()
{
    RegisterTablePDF::Columns columns{
        {"Date & Time",
         [](const ValueMap &data) {
             return Value(getFormatted(data.value("Date"), QStringLiteral("EEEE, MMMM d, yyyy")) + u' '
                          + getFormatted(data.value("Time"), QStringLiteral("h:mma")));
         }},
        {"Details", textOf("Details")},
        {"Immediate Action Taken", [](const ValueMap &data) { return Value(getImmediateActions(data)); }},
        {"Worksafe Notification Required", tick("WorksafeNotification")},
        {"Company Investigation", tick("CompanyInvestigation")},
        {"Toolbox Discussion", tick("ToolboxDiscussion")},
    };
    RegisterTablePDF::Options options;
    options.textSizeMap = QHash<QString, double>{{"Date & Time", 10}};
    return std::make_shared<RegisterTablePDF>(QStringLiteral("INCIDENT AND INJURY REGISTER"), columns, options);
}

} // namespace injury_and_incident

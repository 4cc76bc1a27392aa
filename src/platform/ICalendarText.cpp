#include "ICalendarText.h"

#include <QTimeZone>

#include <libical/ical.h>

#include <cstdlib>
#include <memory>

namespace platform::icalendar {

namespace {

struct ComponentDeleter
{
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentDeleter>;

// libical's VTIMEZONE for an IANA zone, or null when libical has no rules for
// it or the zone is UTC itself (written with the "Z" form instead).
icaltimezone *rulesFor(const QByteArray &zoneId)
{
    if (zoneId.isEmpty())
        return nullptr;
    icaltimezone *zone = icaltimezone_get_builtin_timezone(zoneId.constData());
    if (!zone || zone == icaltimezone_get_utc_timezone() || !icaltimezone_get_component(zone))
        return nullptr;
    return zone;
}

// The zone an event is written in. A QDateTime in a named zone keeps it; local
// time is the system zone; UTC, a fixed offset or a zone libical cannot
// describe is written as UTC ("Z"), which names the same instant.
QByteArray eventZoneId(const QDateTime &start)
{
    QByteArray id;
    switch (start.timeSpec()) {
    case Qt::TimeZone:
        id = start.timeZone().id();
        break;
    case Qt::LocalTime:
        id = QTimeZone::systemTimeZoneId();
        break;
    default:
        break;
    }
    return rulesFor(id) ? id : QByteArray();
}

icaltimetype dateValue(QDate d)
{
    icaltimetype t = icaltime_null_date();
    t.year = d.year();
    t.month = d.month();
    t.day = d.day();
    return t;
}

// Floating time fields; the zone goes into the TZID parameter (or is UTC).
icaltimetype dateTimeValue(const QDateTime &dt, bool utc)
{
    icaltimetype t = icaltime_null_time();
    const QDate d = dt.date();
    const QTime tm = dt.time();
    t.year = d.year();
    t.month = d.month();
    t.day = d.day();
    t.hour = tm.hour();
    t.minute = tm.minute();
    t.second = tm.second();
    if (utc)
        t.zone = icaltimezone_get_utc_timezone();
    return t;
}

} // namespace

QByteArray eventObject(const CalendarEvent &event, const QString &uid)
{
    Component calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//Quillon//Quillon//EN"));

    icalcomponent *vevent = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_add_property(vevent, icalproperty_new_uid(uid.toUtf8().constData()));
    icalcomponent_add_property(
        vevent, icalproperty_new_dtstamp(icaltime_current_time_with_zone(icaltimezone_get_utc_timezone())));

    if (event.allDay) {
        // DTEND of a date event is exclusive: an end at midnight ends before
        // that day, any later end includes its day; never less than one day.
        const QDate first = event.start.date();
        QDate last = event.end.isValid() ? event.end.date() : first;
        if (event.end.isValid() && event.end.time() != QTime(0, 0))
            last = last.addDays(1);
        if (last <= first)
            last = first.addDays(1);
        icalcomponent_add_property(vevent, icalproperty_new_dtstart(dateValue(first)));
        icalcomponent_add_property(vevent, icalproperty_new_dtend(dateValue(last)));
    } else {
        const QByteArray zoneId = eventZoneId(event.start);
        const bool utc = zoneId.isEmpty();
        const QTimeZone zone = utc ? QTimeZone::utc() : QTimeZone(zoneId);
        const QDateTime end = event.end.isValid() ? event.end : event.start;
        icalproperty *dtstart = icalproperty_new_dtstart(dateTimeValue(event.start.toTimeZone(zone), utc));
        icalproperty *dtend = icalproperty_new_dtend(dateTimeValue(end.toTimeZone(zone), utc));
        if (!utc) {
            icalproperty_add_parameter(dtstart, icalparameter_new_tzid(zoneId.constData()));
            icalproperty_add_parameter(dtend, icalparameter_new_tzid(zoneId.constData()));
            // libical names its zones with a prefix of its own; the file uses the IANA id.
            icalcomponent *vtimezone = icalcomponent_new_clone(icaltimezone_get_component(rulesFor(zoneId)));
            if (icalproperty *tzid = icalcomponent_get_first_property(vtimezone, ICAL_TZID_PROPERTY))
                icalproperty_set_tzid(tzid, zoneId.constData());
            else
                icalcomponent_add_property(vtimezone, icalproperty_new_tzid(zoneId.constData()));
            icalcomponent_add_component(calendar.get(), vtimezone);
        }
        icalcomponent_add_property(vevent, dtstart);
        icalcomponent_add_property(vevent, dtend);
    }

    icalcomponent_add_property(vevent, icalproperty_new_summary(event.title.toUtf8().constData()));
    if (!event.description.isEmpty())
        icalcomponent_add_property(vevent, icalproperty_new_description(event.description.toUtf8().constData()));
    icalcomponent_add_property(vevent, icalproperty_new_transp(event.busy ? ICAL_TRANSP_OPAQUE : ICAL_TRANSP_TRANSPARENT));
    icalcomponent_add_component(calendar.get(), vevent);

    char *text = icalcomponent_as_ical_string_r(calendar.get());
    QByteArray bytes(text);
    std::free(text);
    return bytes;
}

} // namespace platform::icalendar

#pragma once

#include "CalendarService.h"

#include <QByteArray>

namespace platform::icalendar {

// One VCALENDAR object holding `event` as a VEVENT with the given UID, its
// start and end in the event's zone (TZID) with that zone's VTIMEZONE, and
// the availability (TRANSP) it asks for. Written with libical.
QByteArray eventObject(const CalendarEvent &event, const QString &uid);

} // namespace platform::icalendar

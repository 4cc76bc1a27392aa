/*
 * Keeps events in one iCalendar file, offered as a single writable calendar. createEvent and
 * deleteEvent each load the whole file, change the libical tree in memory and save it again;
 * nothing is cached between calls, so a change made to the file in the meantime is picked up. A
 * new event comes as text from icalendar::eventObject, is parsed, and has its components moved
 * into the loaded tree. A failure at any step before the save leaves the file untouched.
 */
#include "LocalCalendarFile.h"

#include "ICalendarText.h"
#include "app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QUuid>

#include <libical/ical.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace platform {

// Callers pass this id back, and createEvent and deleteEvent refuse any other, so a changed value
// would turn away ids handed out earlier.
const QString LocalCalendarFile::calendarId = QStringLiteral("quillon-reminders");
const QString LocalCalendarFile::calendarName = QStringLiteral("Quillon reminders");

namespace {

// Frees a component with everything below it, so a Component may hold only a root; a child still
// attached to a parent would be freed twice.
struct ComponentDeleter
{
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentDeleter>;

// Collects the direct children of one kind before the caller acts on them. libical keeps the
// position of a first/next walk inside the parent, so removing a child during the walk would
// disturb it. The parent still owns the pointers returned.
std::vector<icalcomponent *> children(icalcomponent *parent, icalcomponent_kind kind)
{
    std::vector<icalcomponent *> found;
    for (icalcomponent *c = icalcomponent_get_first_component(parent, kind); c;
         c = icalcomponent_get_next_component(parent, kind))
        found.push_back(c);
    return found;
}

QByteArray tzidOf(icalcomponent *vtimezone)
{
    icalproperty *p = icalcomponent_get_first_property(vtimezone, ICAL_TZID_PROPERTY);
    return p ? QByteArray(icalproperty_get_tzid(p)) : QByteArray();
}

bool hasTimezone(icalcomponent *calendar, const QByteArray &tzid)
{
    for (icalcomponent *tz : children(calendar, ICAL_VTIMEZONE_COMPONENT)) {
        if (tzidOf(tz) == tzid)
            return true;
    }
    return false;
}

// Descends into nested components as well, such as a VALARM inside a VEVENT, because the TZID
// parameter can stand on properties at any depth.
void collectTzids(icalcomponent *component, QSet<QByteArray> &used)
{
    for (icalproperty *p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
        if (icalparameter *tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER))
            used.insert(QByteArray(icalparameter_get_tzid(tzid)));
    }
    for (icalcomponent *child : children(component, ICAL_ANY_COMPONENT))
        collectTzids(child, used);
}

// A zone no event refers to any more carries nothing worth keeping.
void dropUnusedTimezones(icalcomponent *calendar)
{
    QSet<QByteArray> used;
    // Looks at every kind of child except the zones themselves, so a zone that only a VTODO names,
    // say, is kept too.
    for (icalcomponent *child : children(calendar, ICAL_ANY_COMPONENT)) {
        if (icalcomponent_isa(child) != ICAL_VTIMEZONE_COMPONENT)
            collectTzids(child, used);
    }
    for (icalcomponent *tz : children(calendar, ICAL_VTIMEZONE_COMPONENT)) {
        if (!used.contains(tzidOf(tz))) {
            // Removing only detaches the component; it then belongs to this function, which has to
            // free it.
            icalcomponent_remove_component(calendar, tz);
            icalcomponent_free(tz);
        }
    }
}

Component newCalendar()
{
    Component calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//Quillon//Quillon//EN"));
    // The name desktop calendars show for a subscribed or imported file.
    icalproperty *name = icalproperty_new_x(LocalCalendarFile::calendarName.toUtf8().constData());
    // libical sets the value and the name of an X property separately.
    icalproperty_set_x_name(name, "X-WR-CALNAME");
    icalcomponent_add_property(calendar.get(), name);
    return calendar;
}

// The calendar as the file holds it; a missing or empty file is a new one.
// Null with `error` set when the file cannot be read or is not a calendar
// libical reads without complaint.
Component load(const QString &path, QString &error)
{
    QFile file(path);
    if (!file.exists())
        return newCalendar();
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns what it got even when reading broke off. Without this check a shortened
    // calendar could be parsed and later saved over the full one.
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return nullptr;
    }
    if (bytes.trimmed().isEmpty())
        return newCalendar();
    Component calendar(icalparser_parse_string(bytes.constData()));
    // libical's parser tends to record unreadable parts as error properties in the tree instead of
    // failing, so a non-null result is not enough. Several top-level components come back under a
    // wrapper of another kind, which the kind check refuses.
    if (!calendar || icalcomponent_isa(calendar.get()) != ICAL_VCALENDAR_COMPONENT
        || icalcomponent_count_errors(calendar.get()) > 0) {
        error = QStringLiteral("%1 is not a calendar file that can be read; it is left as it is").arg(path);
        return nullptr;
    }
    return calendar;
}

bool save(const QString &path, icalcomponent *calendar, QString &error)
{
    const QString folder = QFileInfo(path).absolutePath();
    // Only a missing folder is created; the permissions of an existing one stay as they are.
    if (!QDir(folder).exists() && !app_paths::makePrivateFolder(folder, &error))
        return false;
    // The _r variant returns a buffer that belongs to the caller, hence the free after the copy.
    char *text = icalcomponent_as_ical_string_r(calendar);
    const QByteArray bytes(text);
    std::free(text);
    // Written beside the old file and renamed over it: a failure or crash
    // midway leaves the old file whole. Unbuffered, because Qt 6.4 commits a
    // file whose buffered tail failed to reach the disk; a direct write
    // reports the short count.
    QSaveFile file(path);
    // The steps run in this order and stop at the first failure. Access is narrowed to the owner
    // before any event text is written, and without a commit QSaveFile discards its temporary
    // file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(bytes) != bytes.size() || !file.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QString notOurs(const QString &id)
{
    return QStringLiteral("no calendar with the id \"%1\"").arg(id);
}

} // namespace

LocalCalendarFile::LocalCalendarFile(QString path)
    : m_path(std::move(path))
{
}

// Permission calls answer yes without touching the disk; a path that cannot be read or written
// shows up only when an event is created or deleted.
QCoro::Task<CalendarResult<bool>> LocalCalendarFile::hasPermissions()
{
    co_return CalendarResult<bool>::ok(true);
}

QCoro::Task<CalendarResult<bool>> LocalCalendarFile::requestPermissions()
{
    co_return CalendarResult<bool>::ok(true);
}

QCoro::Task<CalendarResult<QList<CalendarInfo>>> LocalCalendarFile::retrieveCalendars()
{
    CalendarInfo info;
    info.id = calendarId;
    info.name = calendarName;
    info.readOnly = false;
    QList<CalendarInfo> list;
    list.append(info);
    co_return CalendarResult<QList<CalendarInfo>>::ok(list);
}

QCoro::Task<CalendarResult<QString>> LocalCalendarFile::createEvent(CalendarEvent event)
{
    using Result = CalendarResult<QString>;
    if (event.calendarId != calendarId)
        co_return Result::failed(notOurs(event.calendarId));

    QString error;
    Component calendar = load(m_path, error);
    if (!calendar)
        co_return Result::failed(error);

    // Becomes both the UID in the file and the id returned to the caller, by which deleteEvent
    // later finds the event.
    const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray text = icalendar::eventObject(event, uid);
    Component single(icalparser_parse_string(text.constData()));
    if (!single)
        co_return Result::failed(QStringLiteral("the event could not be written as iCalendar"));

    // A zone is added once per TZID: with Europe/Berlin already in the file, another event in that
    // zone brings only its VEVENT. A zone passed over stays in single and is freed with it.
    for (icalcomponent *tz : children(single.get(), ICAL_VTIMEZONE_COMPONENT)) {
        if (hasTimezone(calendar.get(), tzidOf(tz)))
            continue;
        icalcomponent_remove_component(single.get(), tz);
        icalcomponent_add_component(calendar.get(), tz);
    }
    for (icalcomponent *ev : children(single.get(), ICAL_VEVENT_COMPONENT)) {
        // A component has one parent, so it is detached before the calendar takes it over; left
        // attached, it would be freed along with single.
        icalcomponent_remove_component(single.get(), ev);
        icalcomponent_add_component(calendar.get(), ev);
    }

    if (!save(m_path, calendar.get(), error))
        co_return Result::failed(error);
    co_return Result::ok(uid);
}

QCoro::Task<CalendarResult<bool>> LocalCalendarFile::deleteEvent(QString calendarId, QString eventId)
{
    using Result = CalendarResult<bool>;
    // The parameter hides the static member of the same name, so the member has to be qualified.
    if (calendarId != LocalCalendarFile::calendarId)
        co_return Result::failed(notOurs(calendarId));

    QString error;
    Component calendar = load(m_path, error);
    if (!calendar)
        co_return Result::failed(error);

    const QByteArray uid = eventId.toUtf8();
    bool found = false;
    // Does not stop at the first match: a recurring event and its changed occurrences share one
    // UID and have to go together.
    for (icalcomponent *ev : children(calendar.get(), ICAL_VEVENT_COMPONENT)) {
        const char *evUid = icalcomponent_get_uid(ev);
        if (evUid && uid == evUid) {
            icalcomponent_remove_component(calendar.get(), ev);
            icalcomponent_free(ev);
            found = true;
        }
    }
    // Returning before the save means an unknown id does not rewrite the file.
    if (!found)
        co_return Result::failed(QStringLiteral("no event with the id \"%1\" in %2").arg(eventId, calendarName));

    // Has to follow the removals, or the zones of the deleted event would still count as used.
    dropUnusedTimezones(calendar.get());
    if (!save(m_path, calendar.get(), error))
        co_return Result::failed(error);
    co_return Result::ok(true);
}

} // namespace platform

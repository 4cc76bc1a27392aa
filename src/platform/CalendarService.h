#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

namespace platform {

struct CalendarInfo
{
    QString id;
    QString name;
    bool readOnly = false;
};

// One timed event. start and end carry their time zone (Qt::TimeZone), which
// the calendar keeps as the event's zone.
struct CalendarEvent
{
    QString calendarId;
    QString title;
    QString description;
    QDateTime start;
    QDateTime end;
    bool allDay = false;
    bool busy = true;
};

// What a calendar call answers: success with its data, or failure with a
// reason fit for the log (never a password or a full address with its query).
template <typename T>
struct CalendarResult
{
    bool success = false;
    T data{};
    QString error;

    static CalendarResult ok(T value) { return CalendarResult{true, std::move(value), {}}; }
    static CalendarResult failed(QString why) { return CalendarResult{false, T{}, std::move(why)}; }
};

// The user's calendars: whether the application may use them, which exist,
// and events created in one of them and deleted by the id they were given.
// Calls answer later, on the event loop, one at a time.
class CalendarService
{
public:
    virtual ~CalendarService() = default;
    // Success with false means the user has not (yet) allowed it.
    virtual QCoro::Task<CalendarResult<bool>> hasPermissions() = 0;
    virtual QCoro::Task<CalendarResult<bool>> requestPermissions() = 0;
    virtual QCoro::Task<CalendarResult<QList<CalendarInfo>>> retrieveCalendars() = 0;
    // The data is the new event's id.
    virtual QCoro::Task<CalendarResult<QString>> createEvent(CalendarEvent event) = 0;
    virtual QCoro::Task<CalendarResult<bool>> deleteEvent(QString calendarId, QString eventId) = 0;
};

} // namespace platform

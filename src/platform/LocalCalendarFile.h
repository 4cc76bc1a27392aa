#pragma once

#include "CalendarService.h"

namespace platform {

// One writable calendar, "Quillon reminders", kept as an iCalendar file that
// any desktop calendar can open or subscribe to. Every change reads the file,
// edits it with libical and replaces it whole; a file that libical cannot read
// is never replaced, so events the user already has are not lost.
class LocalCalendarFile : public CalendarService
{
public:
    static const QString calendarId;
    static const QString calendarName;

    explicit LocalCalendarFile(QString path);

    const QString &path() const { return m_path; }

    QCoro::Task<CalendarResult<bool>> hasPermissions() override;
    QCoro::Task<CalendarResult<bool>> requestPermissions() override;
    QCoro::Task<CalendarResult<QList<CalendarInfo>>> retrieveCalendars() override;
    // The new event's id is its UID, kept as it is whenever the file is written again.
    QCoro::Task<CalendarResult<QString>> createEvent(CalendarEvent event) override;
    QCoro::Task<CalendarResult<bool>> deleteEvent(QString calendarId, QString eventId) override;

private:
    QString m_path;
};

} // namespace platform

#pragma once

#include "CalendarService.h"
#include "QVLFormSubmission.h"

#include <QCoroTask>
#include <QDate>
#include <QStringList>
#include <QTimeZone>
#include <functional>
#include <optional>

class QWidget;

// Calendar reminders for the open follow-up tasks of a toolbox meeting: one
// event per due date, replaced whenever the same meeting is submitted again.
// The events written for each meeting are remembered in the platform's
// key-value store under "SCHEDULED_NOTIFICATIONS". Everything runs on the UI
// thread; `context` is only handed to the prompts.
namespace notification_manager {

struct NotificationRecord
{
    QString id;
    QStringList entryIDs;
    std::optional<QString> calanderID;
};

// The two questions the reminders may ask; the interface layer installs them.
struct Prompts
{
    // Completes when the user has closed the alert.
    std::function<QCoro::Task<void>(QWidget *context, QString title, QString message)> alert;
    // The index of the chosen name, none on "Cancel".
    std::function<QCoro::Task<std::optional<int>>(QWidget *context, QStringList names)> selectFromSet;
};

void setPrompts(Prompts prompts);
// The platform's name for the local time zone; it may throw or answer a name
// the zone database does not know. The system's zone when none is set.
void setZoneSource(std::function<QByteArray()> source);
// Forgets the calendar handle, the chosen calendar and the loaded records
// (a new run, as far as the reminders can tell).
void reset();

QCoro::Task<void> updateToolboxNotification(SubmissionPtr submission, QWidget *context);
QCoro::Task<std::optional<QString>> queueMessage(QString text, QDateTime start);
QCoro::Task<void> cancelMessage(QString id);
QCoro::Task<QTimeZone> getCurentLocation();
QString _formatItems(const QStringList &tasks);

NotificationRecord &_getRecord(const QString &id, const std::optional<QString> &calendarId);
void _saveEntry(const QString &id, const QString &eventId, const QString &calendarId);
void _saveNotifications();
void _checkSavedNotifications();
QCoro::Task<void> _selectCalendar(QWidget *context);
QCoro::Task<std::optional<platform::CalendarInfo>> _pickCalendar(QWidget *context,
                                                                  QList<platform::CalendarInfo> calendars);
void init();

// The chosen calendar of this run, if any.
std::optional<platform::CalendarInfo> chosenCalendar();
// The records as loaded and changed in this run.
QList<NotificationRecord> records();

// A stored due or completion value as a date: "yyyy-MM-dd", an ISO date and
// time, or a date value. Null for anything else.
std::optional<QDate> readDate(const ombrel::Value &value);

} // namespace notification_manager

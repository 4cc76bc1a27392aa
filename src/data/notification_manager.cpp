/*
 * Keeps calendar reminders in step with the due dates in a toolbox meeting submission.
 * updateToolboxNotification picks a calendar when none is chosen yet, deletes the events listed in
 * the submission's record, then creates one event for each distinct due date and notes its ID. The
 * records are read from the key-value store on first use and written back as JSON after each new
 * event, which lets a later run find the events again. Service, chosen calendar, records and
 * prompts sit in one State that the coroutines share across their awaits.
 */
#include "notification_manager.h"

#include "Json.h"
#include "PlatformServices.h"
#include "StackTrace.h"
#include "log_manager.h"

#include <stdexcept>

using namespace ombrel;
using platform::CalendarInfo;

namespace notification_manager {

namespace {

const QString recordsKey = QStringLiteral("SCHEDULED_NOTIFICATIONS");
const QString fallbackZone = QStringLiteral("Pacific/Auckland");

// A task gets a reminder while its completed field is unfilled and its due field holds a readable
// date.
struct ReminderTask
{
    const char *dueKey;
    const char *completedKey;
    const char *name;
};

// The order here is also the order in which tasks due on the same day are named in their shared
// reminder.
constexpr ReminderTask reminderTasks[] = {
    {"EquipmentReminderDue", "EquipmentReminderCompleted", "Equipment Test & Tagging"},
    {"HealthReminderDue", "HealthReminderCompleted", "Health Monitoring"},
    {"EmergencyReminderDue", "EmergencyReminderCompleted", "Emergency Drill"},
    {"HazardReminderDue", "HazardReminderCompleted", "Check Hazard Register"},
};

struct State
{
    platform::CalendarService *calendars = nullptr;
    std::optional<CalendarInfo> chosen;
    QList<NotificationRecord> records;
    bool recordsRead = false;
    Prompts prompts;
    std::function<QByteArray()> zoneSource;
};

State &state()
{
    static State s;
    return s;
}

// Null and the empty string count as unfilled. Other values count as filled, even false, 0 or a
// string of spaces.
bool isFilled(const Value &value)
{
    if (value.isNull())
        return false;
    return !value.isString() || !value.toText().isEmpty();
}

void logFailure(const QString &what, const std::exception &e)
{
    log_manager::logError(what);
    log_manager::logError(QString::fromUtf8(e.what()), currentStackTrace(2));
}

std::optional<NotificationRecord> recordFrom(const OrderedJson &element)
{
    // A missing ID or a field of the wrong type rejects the whole record. Missing or null entryIDs
    // give an empty list, and a missing or null calanderID leaves the calendar unset.
    if (!element.is_object())
        return std::nullopt;
    const auto id = element.find("ID");
    if (id == element.end() || !id->is_string())
        return std::nullopt;
    NotificationRecord record;
    record.id = Json::toQt(id->get<std::string>());
    const auto entries = element.find("entryIDs");
    if (entries != element.end() && !entries->is_null()) {
        if (!entries->is_array())
            return std::nullopt;
        for (const OrderedJson &entry : *entries) {
            if (!entry.is_string())
                return std::nullopt;
            record.entryIDs.append(Json::toQt(entry.get<std::string>()));
        }
    }
    const auto calendar = element.find("calanderID");
    if (calendar != element.end() && !calendar->is_null()) {
        if (!calendar->is_string())
            return std::nullopt;
        record.calanderID = Json::toQt(calendar->get<std::string>());
    }
    return record;
}

qsizetype recordIndex(const QString &id, const std::optional<QString> &calendarId)
{
    // Makes sure the saved records are loaded before searching, since a miss appends. Only records
    // that name a calendar can match; without a calendarId the first of them with this ID is
    // taken. With the records (a, no calendar) and (a, c1), a search for a without a calendar
    // gives 1, while a with c2 appends a record and gives 2. The result is therefore a valid index
    // in either case.
    _checkSavedNotifications();
    QList<NotificationRecord> &list = state().records;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const NotificationRecord &record = list[i];
        if (record.id == id && record.calanderID && (!calendarId || *record.calanderID == *calendarId))
            return i;
    }
    list.append(NotificationRecord{id, {}, calendarId});
    return list.size() - 1;
}

} // namespace

void setPrompts(Prompts prompts)
{
    state().prompts = std::move(prompts);
}

void setZoneSource(std::function<QByteArray()> source)
{
    state().zoneSource = std::move(source);
}

void reset()
{
    // The prompts and the zone source stay installed, and the saved records stay in the key-value
    // store, to be read again on next use.
    State &s = state();
    s.calendars = nullptr;
    s.chosen.reset();
    s.records.clear();
    s.recordsRead = false;
}

void init()
{
    state().calendars = &platform::PlatformServices::calendar();
}

std::optional<CalendarInfo> chosenCalendar()
{
    return state().chosen;
}

QList<NotificationRecord> records()
{
    return state().records;
}

std::optional<QDate> readDate(const Value &value)
{
    // Only the day is kept; the time of day is dropped.
    if (value.isDateTime()) {
        const QDate date = value.toDateTime().toQDateTime().date();
        return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
    }
    if (!value.isString())
        return std::nullopt;
    // Surrounding spaces are ignored. Text such as 2024-05-01 is read directly, while
    // 2024-05-01T00:00:00 fails the first pattern and goes to the ISO parser; both give the same
    // day.
    const QString text = value.toText().trimmed();
    QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) {
        // What the date field stores: the day at midnight, as ISO text.
        if (const auto iso = DateTime::parseIso(text))
            date = iso->toQDateTime().date();
    }
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

QCoro::Task<void> updateToolboxNotification(SubmissionPtr submission, QWidget *context)
{
    // Nothing here may break the submit sequence that awaits it.
    try {
        State &s = state();
        if (!s.calendars)
            init();
        // Comes before the submission is looked at, so the user may be asked for a calendar even
        // when nothing is to be scheduled. While none is chosen, each update tries again.
        if (!s.chosen)
            co_await _selectCalendar(context);
        if (!submission)
            co_return;
        const QString id = submission->id();
        if (id.isEmpty())
            co_return;
        // Runs before the check for a chosen calendar, because the deletion uses the calendar
        // named in the record and not the chosen one.
        co_await cancelMessage(id);
        if (!s.chosen)
            co_return;

        const ValueMap &data = submission->data();
        // The two lists run in parallel: groups[i] names the tasks due on dates[i]. Two tasks due
        // on 1 May and one on 8 May give two dates, with groups of two names and one name, and so
        // two events.
        QList<QDate> dates;
        QList<QStringList> groups;
        for (const ReminderTask &task : reminderTasks) {
            if (isFilled(data.value(QLatin1String(task.completedKey))))
                continue;
            const Value due = data.value(QLatin1String(task.dueKey));
            if (!isFilled(due))
                continue;
            const std::optional<QDate> date = readDate(due);
            if (!date) {
                // One unreadable value costs only its own reminder.
                log_manager::logError(QStringLiteral("Could not read the due date of ") + QLatin1String(task.name)
                                      + QStringLiteral(": ") + due.toText());
                continue;
            }
            const qsizetype at = dates.indexOf(*date);
            if (at < 0) {
                dates.append(*date);
                groups.append(QStringList{QString::fromUtf8(task.name)});
            } else {
                groups[at].append(QString::fromUtf8(task.name));
            }
        }
        for (qsizetype i = 0; i < dates.size(); ++i) {
            // Eight in the morning in the system's local time. queueMessage later converts this to
            // the zone it looked up, which keeps the instant and changes only how it is expressed.
            const QDateTime start(dates[i], QTime(8, 0), Qt::LocalTime);
            const QString text =
                QStringLiteral("Don't forget to complete the Toolbox/Safety Meeting form for; ") + _formatItems(groups[i]);
            const std::optional<QString> eventId = co_await queueMessage(text, start);
            // The choice is checked again because it may have changed during the await. Saving
            // after each event means that an exception at a later date still leaves the earlier
            // events on record for cancelMessage.
            if (eventId && s.chosen)
                _saveEntry(id, *eventId, s.chosen->id);
        }
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("Error updating meeting reminders"), e);
    }
}

QCoro::Task<std::optional<QString>> queueMessage(QString text, QDateTime start)
{
    State &s = state();
    if (!s.chosen || !s.calendars) {
        log_manager::logInfo(QStringLiteral("Calender not found/selected"));
        co_return std::nullopt;
    }
    const QTimeZone zone = co_await getCurentLocation();
    platform::CalendarEvent event;
    event.calendarId = s.chosen->id;
    event.title = QStringLiteral("QVL reminder");
    event.description = text;
    event.start = start.toTimeZone(zone);
    // An event that starts at 08:00 ends at 09:00.
    event.end = event.start.addSecs(60 * 60);
    event.allDay = false;
    event.busy = true;
    log_manager::logInfo(text);
    log_manager::logInfo(event.start.toString(Qt::ISODate));
    const platform::CalendarResult<QString> result = co_await s.calendars->createEvent(event);
    log_manager::logInfo(QStringLiteral("Reuslt"));
    log_manager::logInfo(result.success ? QStringLiteral("success") : QStringLiteral("failed"));
    log_manager::logInfo(result.success ? result.data : result.error);
    // A failed creation is logged and not thrown, so the caller records nothing for this date and
    // goes on with the next.
    if (!result.success)
        co_return std::nullopt;
    co_return result.data;
}

QCoro::Task<void> cancelMessage(QString id)
{
    State &s = state();
    if (!s.calendars)
        init();
    // Records are only ever appended, so its place survives the awaits below;
    // looking it up again would add a second record when it names no calendar.
    const qsizetype at = recordIndex(id, std::nullopt);
    // A copy, because the list may grow and move its elements during the awaits, which would leave
    // a reference or the loop's iterators dangling.
    const NotificationRecord record = s.records[at];
    for (const QString &eventId : record.entryIDs) {
        log_manager::logInfo(QStringLiteral("Removing id: ") + eventId + QStringLiteral(" from calendar ")
                             + record.calanderID.value_or(QStringLiteral("null")));
        // The try sits inside the loop, so one event that cannot be deleted is logged and the next
        // is still attempted.
        try {
            if (!record.calanderID)
                throw std::runtime_error("The reminder record names no calendar");
            const platform::CalendarResult<bool> result = co_await s.calendars->deleteEvent(*record.calanderID, eventId);
            log_manager::logInfo(QStringLiteral("delete result ")
                                 + (result.success ? QStringLiteral("success") : QStringLiteral("failed")));
            if (!result.success)
                throw std::runtime_error(result.error.toStdString());
        } catch (const std::exception &e) {
            logFailure(QStringLiteral("Error cancelling message"), e);
        }
    }
    // reset() may have emptied the list during an await, so the index is checked before it is used
    // again.
    if (at >= 0 && at < s.records.size())
        s.records[at].entryIDs.clear();
}

QCoro::Task<QTimeZone> getCurentLocation()
{
    QTimeZone zone;
    try {
        const std::function<QByteArray()> &source = state().zoneSource;
        const QByteArray name = source ? source() : QTimeZone::systemTimeZoneId();
        zone = QTimeZone(name);
        // An unknown name gives an invalid zone rather than an exception, so one is thrown here to
        // reach the same fallback as a failing source.
        if (!zone.isValid())
            throw std::runtime_error("Unknown time zone: " + name.toStdString());
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("Could not get the local timezone"), e);
        zone = QTimeZone(fallbackZone.toLatin1());
    }
    co_return zone;
}

QString _formatItems(const QStringList &tasks)
{
    QString text;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        // The last separator differs: A, B, C become "A, B & C" and two items "A & B". One item
        // stands alone, and an empty list gives an empty text.
        if (i > 0)
            text += i == tasks.size() - 1 ? QStringLiteral(" & ") : QStringLiteral(", ");
        text += tasks[i];
    }
    return text;
}

NotificationRecord &_getRecord(const QString &id, const std::optional<QString> &calendarId)
{
    // The reference points into the list and holds only until the list next changes, so it must be
    // used at once and not kept across an await.
    return state().records[recordIndex(id, calendarId)];
}

void _saveEntry(const QString &id, const QString &eventId, const QString &calendarId)
{
    // Matched by calendar as well, so the event ID is filed with the calendar passed in, which a
    // later deletion needs.
    _getRecord(id, calendarId).entryIDs.append(eventId);
    _saveNotifications();
}

void _saveNotifications()
{
    try {
        // The whole list is rewritten under one key, so the saved records must have been loaded
        // before this runs or they are overwritten. _saveEntry meets this, since its record lookup
        // loads them.
        OrderedJson list = OrderedJson::array();
        for (const NotificationRecord &record : std::as_const(state().records)) {
            OrderedJson element = OrderedJson::object();
            element["ID"] = Json::toStd(record.id);
            OrderedJson entries = OrderedJson::array();
            for (const QString &entry : record.entryIDs)
                entries.push_back(Json::toStd(entry));
            element["entryIDs"] = std::move(entries);
            // An unset calendar is written as null, which recordFrom reads back as unset.
            element["calanderID"] = record.calanderID ? OrderedJson(Json::toStd(*record.calanderID)) : OrderedJson();
            list.push_back(std::move(element));
        }
        platform::PlatformServices::keyValueStore().setValue(recordsKey, QString::fromUtf8(Json::dump(list)));
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("Error saving notifications"), e);
    }
}

void _checkSavedNotifications()
{
    State &s = state();
    if (s.recordsRead)
        return;
    // Set before the read, so a missing or unreadable entry is not tried again until reset(). It
    // also keeps a later lookup from clearing records added since.
    s.recordsRead = true;
    s.records.clear();
    try {
        const QString saved = platform::PlatformServices::keyValueStore().value(recordsKey);
        if (saved.isNull())
            return;
        const OrderedJson list = Json::parse(saved.toUtf8());
        if (!list.is_array())
            throw JsonError("The saved reminders are not a list");
        for (const OrderedJson &element : list) {
            // An element that recordFrom rejects is skipped and the others still load.
            if (std::optional<NotificationRecord> record = recordFrom(element))
                s.records.append(std::move(*record));
        }
    } catch (const std::exception &e) {
        // Unreadable text leaves an empty list rather than a partly filled one, and the next save
        // replaces that text.
        s.records.clear();
        logFailure(QStringLiteral("Error checking saved notifications"), e);
    }
}

QCoro::Task<void> _selectCalendar(QWidget *context)
{
    State &s = state();
    try {
        if (!s.calendars)
            init();
        const platform::CalendarResult<bool> allowed = co_await s.calendars->hasPermissions();
        // Permission is requested only when the query worked and the answer was no. If the query
        // itself failed, the listing below is still tried, and its own failure throws.
        if (allowed.success && !allowed.data) {
            const platform::CalendarResult<bool> granted = co_await s.calendars->requestPermissions();
            if (!granted.success || !granted.data)
                co_return;
        }
        const platform::CalendarResult<QList<CalendarInfo>> found = co_await s.calendars->retrieveCalendars();
        if (!found.success)
            throw std::runtime_error(found.error.toStdString());
        // May be empty, when there is no writable calendar or the user picks none; the next update
        // then selects again.
        s.chosen = co_await _pickCalendar(context, found.data);
    } catch (const std::exception &e) {
        s.chosen.reset();
        logFailure(QStringLiteral("Error selecting calender"), e);
    }
}

QCoro::Task<std::optional<CalendarInfo>> _pickCalendar(QWidget *context, QList<CalendarInfo> calendars)
{
    QStringList names;
    QHash<QString, CalendarInfo> byName;
    for (const CalendarInfo &calendar : std::as_const(calendars)) {
        // A reminder has to be written to the calendar, so read-only ones are not offered.
        if (calendar.readOnly)
            continue;
        if (!byName.contains(calendar.name))
            names.append(calendar.name);
        // Calendars that share a name appear once in the choice, and the later one is the one used
        // for that name.
        byName.insert(calendar.name, calendar);
    }
    // A copy, so the functions stay alive while a prompt is awaited even if setPrompts replaces
    // them meanwhile.
    const Prompts prompts = state().prompts;
    if (names.isEmpty()) {
        if (prompts.alert)
            co_await prompts.alert(context, QStringLiteral("Warning"), QStringLiteral("No user calanders found"));
        co_return std::nullopt;
    }
    // A single name is taken without asking; with several names and no selection prompt installed,
    // none is chosen.
    if (names.size() == 1)
        co_return byName.value(names.first());
    if (!prompts.selectFromSet)
        co_return std::nullopt;
    const std::optional<int> picked = co_await prompts.selectFromSet(context, names);
    // A cancelled prompt or an index outside the list means no calendar; with three names, only 0
    // to 2 are accepted.
    if (!picked || *picked < 0 || *picked >= names.size())
        co_return std::nullopt;
    co_return byName.value(names[*picked]);
}

} // namespace notification_manager

// Meeting reminders written into a real calendar: the local calendar file,
// read back with libical, and (where radicale is installed) a CalDAV account
// on a Radicale server, read back with plain WebDAV requests.

#include "CalDavCalendar.h"
#include "FakePlatform.h"
#include "LocalCalendarFile.h"
#include "LoggingInterface.h"
#include "PlatformServices.h"
#include "QVLFormSubmission.h"
#include "SettingsKeyValueStore.h"
#include "log_manager.h"
#include "RadicaleProcess.h"
#include "notification_manager.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <libical/ical.h>

using namespace ombrel;
using platform::PlatformServices;

namespace {

// Keeps messages in memory so tests can compare them. ERROR goes to errors and every other level
// to info; the first argument is dropped and a missing message becomes an empty string.
class RecordingLogger : public LoggingInterface
{
public:
    QStringList info;
    QStringList errors;
    QCoro::Task<void> init() override { co_return; }
    void log(const QString &, const std::optional<QString> &message, LogManagerLevel level) override
    {
        (level == LogManagerLevel::ERROR ? errors : info).append(message.value_or(QString()));
    }
    QCoro::Task<void> exportLogs(std::function<void(const QString &)>) override { co_return; }
};

// A plain copy of the properties the tests compare. It holds no libical pointers, so it stays
// valid after the parsed component is freed.
struct Event
{
    QString uid;
    QString summary;
    QString description;
    // The TZID of the start as written in the calendar; empty when the start carries none.
    QString zone;
    QDateTime start;
    QDateTime end;
    // True only when the event says TRANSP:OPAQUE outright; an event without TRANSP counts as not
    // busy here.
    bool busy = false;
};

// Joins the clock fields of a libical time with the zone named on its property. A TZID decides
// first; without one the time is UTC if libical marks it so, and otherwise local.
QDateTime readTime(icalproperty *property, icaltimetype time)
{
    icalparameter *tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    const QDate date(time.year, time.month, time.day);
    const QTime clock(time.hour, time.minute, time.second);
    if (tzid)
        return QDateTime(date, clock, QTimeZone(QByteArray(icalparameter_get_tzid(tzid))));
    return QDateTime(date, clock, icaltime_is_utc(time) ? Qt::UTC : Qt::LocalTime);
}

// Every VEVENT of an iCalendar text, as libical reads it.
QList<Event> eventsIn(const QByteArray &text)
{
    QList<Event> events;
    // Empty text gives a null root and thus no events, which is how a calendar file that does not
    // exist yet reads.
    icalcomponent *root = icalparser_parse_string(text.constData());
    if (!root)
        return events;
    // Copies the events of one VCALENDAR into the list. It is used for a lone calendar and for
    // each of several below.
    auto collect = [&](icalcomponent *calendar) {
        // libical keeps the position of this walk inside the calendar component itself, so the
        // loop body must not start another component walk on calendar. The property lookups below
        // work on c and leave it alone.
        for (icalcomponent *c = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); c;
             c = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
            Event e;
            e.uid = QString::fromUtf8(icalcomponent_get_uid(c));
            e.summary = QString::fromUtf8(icalcomponent_get_summary(c));
            e.description = QString::fromUtf8(icalcomponent_get_description(c));
            icalproperty *start = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
            icalproperty *end = icalcomponent_get_first_property(c, ICAL_DTEND_PROPERTY);
            e.start = readTime(start, icalproperty_get_dtstart(start));
            e.end = readTime(end, icalproperty_get_dtend(end));
            if (icalparameter *tzid = icalproperty_get_first_parameter(start, ICAL_TZID_PARAMETER))
                e.zone = QString::fromUtf8(icalparameter_get_tzid(tzid));
            icalproperty *transp = icalcomponent_get_first_property(c, ICAL_TRANSP_PROPERTY);
            e.busy = transp && icalproperty_get_transp(transp) == ICAL_TRANSP_OPAQUE;
            events.append(e);
        }
    };
    // libical returns a single VCALENDAR as the root, but wraps several in an outer component,
    // whose calendars are then visited one by one.
    if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) {
        collect(root);
    } else {
        for (icalcomponent *c = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT); c;
             c = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT))
            collect(c);
    }
    // Frees the root with all its children, so this comes after the last read. The events hold
    // their own QString copies.
    icalcomponent_free(root);
    // Sorted by start so tests can index events by date, whatever order they were written in.
    // Events with equal starts have no fixed order among themselves.
    std::sort(events.begin(), events.end(), [](const Event &a, const Event &b) { return a.start < b.start; });
    return events;
}

// A file that cannot be opened reads as empty, which eventsIn turns into an empty list.
QByteArray fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds a meeting form with a chosen ID. Passing the same ID again stands for submitting the same
// meeting once more, which the replacement tests depend on.
SubmissionPtr meeting(const QString &id, const QVariantMap &values)
{
    auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("HealthAndSafetyMeetingRecord"));
    s->setCheckedValue(QStringLiteral("ID"), Value(id));
    ValueMap data;
    // QVariantMap iterates in key order, so data receives Emergency, Equipment, Hazard and Health
    // fields in that order, however a row lists them. Every value goes in as text.
    for (auto it = values.begin(); it != values.end(); ++it)
        data.insert(it.key(), Value(it.value().toString()));
    s->setData(data);
    return s;
}

// The task list follows directly, so the trailing space belongs to the expected text.
const QString prefix = QStringLiteral("Don't forget to complete the Toolbox/Safety Meeting form for; ");

// One expected event: its day, and the joined names of the tasks due on it.
struct Expected
{
    QDate date;
    QString tasks;
};

} // namespace

// Lets the type be used in a test data column. The macro specialises a Qt template and so has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Expected)

enum class Backend { local, caldav };
Q_DECLARE_METATYPE(Backend)

class TestReminders : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    std::shared_ptr<RecordingLogger> logger;
    Backend backend = Backend::local;
    // Null for the local backend; useBackend creates it for caldav.
    std::unique_ptr<testsupport::RadicaleProcess> radicale;
    // The calendar is handed *secrets and not the shared pointer, so cleanup resets
    // PlatformServices before letting go of this one.
    std::shared_ptr<testsupport::MemoryCredentials> secrets;
    // The answer the password prompt gives; no value means the user cancelled.
    std::optional<QString> typedPassword;
    int passwordAsked = 0;
    QString calendarFile;
    // Read through a lambda each time the zone is asked for, so a test can change it after init
    // has run.
    QString zoneName;
    // One entry per alert, as "title|message".
    QStringList alerts;
    // One entry per prompt, holding the names offered, so its size is also the number of times the
    // user was asked.
    QList<QStringList> pickLists;
    // The name to pick from the list; none cancels it.
    std::optional<QString> pickName;

    // Runs the coroutine to its end before returning, so events, records and logs can be checked
    // on the next line.
    void update(const SubmissionPtr &submission)
    {
        QCoro::waitFor(notification_manager::updateToolboxNotification(submission, nullptr));
    }
    QList<Event> localEvents() const { return eventsIn(fileText(calendarFile)); }

    // What the server holds in one of the user's calendars, read with plain requests.
    QList<Event> serverEvents(const QString &calendar)
    {
        // Each resource is fetched and parsed on its own, and eventsIn sorts only within one text,
        // so the combined list is sorted again.
        QList<Event> events;
        for (const QString &href : radicale->resources(radicale->calendarUrl(calendar)))
            events += eventsIn(radicale->get(href).body);
        std::sort(events.begin(), events.end(), [](const Event &a, const Event &b) { return a.start < b.start; });
        return events;
    }

    // The events of the calendar the reminders write to when nothing is chosen by hand.
    QList<Event> events() { return backend == Backend::local ? localEvents() : serverEvents("work"); }

    // The local file is a single calendar with a fixed ID, so the name matters only on the server,
    // where the URL serves as ID.
    QString calendarIdOf(const QString &calendar) const
    {
        return backend == Backend::local ? platform::LocalCalendarFile::calendarId : radicale->calendarUrl(calendar);
    }

    // Each backend with one writable calendar; on the server, a read-only one beside it.
    void useBackend(Backend chosen, bool withCalendars = true)
    {
        backend = chosen;
        // init has already installed a calendar file, so there is nothing left to set up.
        if (backend == Backend::local)
            return;
        radicale = std::make_unique<testsupport::RadicaleProcess>();
        if (!radicale->start())
            QSKIP(qPrintable(radicale->lastError()));
        // The prompt gives the right password by default. A test that wants another answer has to
        // set it after calling useBackend, or it is overwritten here.
        typedPassword = radicale->password();
        secrets = std::make_shared<testsupport::MemoryCredentials>();
        PlatformServices::setCredentials(secrets);
        // Replaces the local calendar file that init installed.
        PlatformServices::setCalendar(std::make_shared<platform::CalDavCalendar>(
            QUrl(radicale->baseUrl()), radicale->username(), *secrets,
            [this]() -> QCoro::Task<std::optional<QString>> {
                // Counted on every call, including those answered with a cancel or a wrong
                // password.
                ++passwordAsked;
                co_return typedPassword;
            }));
        if (withCalendars) {
            QVERIFY(radicale->makeCalendar("work", "Work"));
            // Present in each caldav test that uses the default calendars, so a read-only calendar
            // that was offered or chosen would show up there.
            QVERIFY(radicale->makeReadOnlyCalendar("shared-office", "Office"));
        }
    }

    static void addBackends()
    {
        QTest::addColumn<Backend>("backend");
        QTest::newRow("local file") << Backend::local;
        QTest::newRow("caldav") << Backend::caldav;
    }
    // The raw stored text, for checking the saved form itself and not just the records parsed from
    // it.
    QString saved() const { return PlatformServices::keyValueStore().value(QStringLiteral("SCHEDULED_NOTIFICATIONS")); }

private slots:
    void initTestCase()
    {
        // "08:00 local" is then 08:00 in a zone with summer time.
        qputenv("TZ", "Europe/London");
        // Makes the C library take up the changed TZ; it may otherwise go on using a zone it read
        // earlier.
        tzset();
        QVERIFY(dir.isValid());
    }

    void init()
    {
        // Gives each function and data row its own directory, such as
        // "meetings_caldav:_nothing_due", so no calendar file or saved record carries over from
        // one row to the next.
        const QString here = dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + u'_'
                                          + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
        QDir().mkpath(here);
        calendarFile = here + QStringLiteral("/Quillon reminders.ics");
        // Clears the previous test's services first; the store and the calendar are then set
        // before any reminder code runs.
        PlatformServices::reset();
        PlatformServices::setKeyValueStore(std::make_shared<platform::SettingsKeyValueStore>(here + "/state.ini"));
        PlatformServices::setCalendar(std::make_shared<platform::LocalCalendarFile>(calendarFile));
        logger = std::make_shared<RecordingLogger>();
        log_manager::setLogger(logger);
        zoneName = QStringLiteral("Europe/London");
        alerts.clear();
        pickLists.clear();
        pickName.reset();
        passwordAsked = 0;
        backend = Backend::local;
        // Drops what the reminder code holds in memory. Tests also call it halfway through to
        // stand for a new run of the application.
        notification_manager::reset();
        notification_manager::setZoneSource([this] { return zoneName.toUtf8(); });
        // The first prompt shows a message, the second offers calendar names. Both record the call
        // and finish at once, so update() never waits for a user.
        notification_manager::setPrompts(
            {[this](QWidget *, QString title, QString message) -> QCoro::Task<void> {
                 alerts.append(title + u'|' + message);
                 co_return;
             },
             [this](QWidget *, QStringList names) -> QCoro::Task<std::optional<int>> {
                 pickLists.append(names);
                 std::optional<int> index;
                 // A name that was not offered leaves the index empty, the same as cancelling.
                 if (pickName && names.contains(*pickName))
                     index = int(names.indexOf(*pickName));
                 co_return index;
             }});
    }

    void cleanup()
    {
        // The logger and the reminder code are detached before the services go, and the services
        // before the server and the credentials they were built with.
        log_manager::setLogger(nullptr);
        notification_manager::reset();
        PlatformServices::reset();
        radicale.reset();
        secrets.reset();
    }

    // Commas separate all but the last two items, which are joined by an ampersand: A, B, C gives
    // "A, B & C".
    void formatItems_data()
    {
        QTest::addColumn<QStringList>("tasks");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << QStringList{"A"} << "A";
        QTest::newRow("two") << QStringList{"A", "B"} << "A & B";
        QTest::newRow("three") << QStringList{"A", "B", "C"} << "A, B & C";
        QTest::newRow("four") << QStringList{"A", "B", "C", "D"} << "A, B, C & D";
    }
    void formatItems()
    {
        QFETCH(QStringList, tasks);
        QFETCH(QString, text);
        QCOMPARE(notification_manager::_formatItems(tasks), text);
    }

    void meetings_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<QList<Expected>>("expected");
        QTest::addColumn<QString>("error");

        // Every row below is added once per backend, so the file and the server have to meet the
        // same expectations.
        for (const Backend backend : {Backend::local, Backend::caldav}) {
        // Starts a row with the backend prefix in its name and its first column filled in. The
        // rows below therefore stream only values, expected and error, in that order.
        const auto row = [backend](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable((backend == Backend::local ? QStringLiteral("local file: ") : QStringLiteral("caldav: "))
                                            + QLatin1String(name)))
                   << backend;
        };
        // The stored and the typed form of 10 May 2024 count as the same day, so two tasks share
        // one event and 1 June gets its own.
        row("two dates, as stored and as typed")
            << QVariantMap{{"EquipmentReminderDue", "2024-05-10T00:00:00.000"},
                           {"HealthReminderDue", "2024-05-10"},
                           {"HazardReminderDue", "2024-06-01T00:00:00.000"}}
            << QList<Expected>{{QDate(2024, 5, 10), "Equipment Test & Tagging & Health Monitoring"},
                               {QDate(2024, 6, 1), "Check Hazard Register"}}
            << QString();
        // A filled Completed field drops its task, so only Health is left on 10 May. An empty one
        // does not, so the emergency drill stays, and a Completed field without a due date
        // produces nothing.
        row("completed tasks get none")
            << QVariantMap{{"EquipmentReminderDue", "2024-05-10"},
                           {"EquipmentReminderCompleted", "2024-05-09"},
                           {"HealthReminderDue", "2024-05-10"},
                           {"EmergencyReminderDue", "2024-05-12"},
                           {"EmergencyReminderCompleted", ""},
                           {"HazardReminderCompleted", "2024-05-01"}}
            << QList<Expected>{{QDate(2024, 5, 10), "Health Monitoring"}, {QDate(2024, 5, 12), "Emergency Drill"}}
            << QString();
        // The tasks are named as Equipment, Health, Emergency, Hazard, which is not the key order
        // of the data, so the order does not come from the form.
        row("all four on one day")
            << QVariantMap{{"EquipmentReminderDue", "2024-07-01"},
                           {"HealthReminderDue", "2024-07-01"},
                           {"EmergencyReminderDue", "2024-07-01"},
                           {"HazardReminderDue", "2024-07-01"}}
            << QList<Expected>{{QDate(2024, 7, 1),
                                "Equipment Test & Tagging, Health Monitoring, Emergency Drill & Check Hazard Register"}}
            << QString();
        // Equipment and Emergency share 1 September although Health has another date. The expected
        // list runs by date because events() sorts by start.
        row("groups in the order their dates first appear")
            << QVariantMap{{"EquipmentReminderDue", "2024-09-01"},
                           {"HealthReminderDue", "2024-03-01"},
                           {"EmergencyReminderDue", "2024-09-01"}}
            << QList<Expected>{{QDate(2024, 3, 1), "Health Monitoring"},
                               {QDate(2024, 9, 1), "Equipment Test & Tagging & Emergency Drill"}}
            << QString();
        // The unreadable date is logged with its task name and text, while the valid one still
        // gets its event.
        row("an unreadable due date costs only its own reminder")
            << QVariantMap{{"EquipmentReminderDue", "next week"}, {"HealthReminderDue", "2024-05-10"}}
            << QList<Expected>{{QDate(2024, 5, 10), "Health Monitoring"}}
            << "Could not read the due date of Equipment Test & Tagging: next week";
        // A reminder field that is not a due date creates no event.
        row("nothing due") << QVariantMap{{"HealthReminderType", "Hearing"}} << QList<Expected>{}
                                     << QString();
        }
    }
    void meetings()
    {
        QFETCH(Backend, backend);
        QFETCH(QVariantMap, values);
        QFETCH(QList<Expected>, expected);
        QFETCH(QString, error);

        useBackend(backend);
        update(meeting("meeting-1", values));

        const QList<Event> events = this->events();
        // Has to pass before the loop, which indexes events by the positions in expected.
        QCOMPARE(events.size(), expected.size());
        QStringList ids;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const Event &e = events[i];
            QCOMPARE(e.summary, QString("QVL reminder"));
            QCOMPARE(e.description, prefix + expected[i].tasks);
            QCOMPARE(e.zone, QString("Europe/London"));
            QCOMPARE(e.start, QDateTime(expected[i].date, QTime(8, 0), QTimeZone("Europe/London")));
            // Comparing two QDateTime values compares instants, so the clock time is checked
            // separately.
            QCOMPARE(e.start.time(), QTime(8, 0));
            // Each reminder lasts one hour, from 08:00 to 09:00.
            QCOMPARE(e.end, e.start.addSecs(3600));
            QVERIFY(e.busy);
            ids << e.uid;
        }
        // contains() on a string list matches a whole entry, so the logged message must equal the
        // expected text exactly.
        if (error.isEmpty())
            QVERIFY2(logger->errors.isEmpty(), qPrintable(logger->errors.join('\n')));
        else
            QVERIFY2(logger->errors.contains(error), qPrintable(logger->errors.join('\n')));
        // The events are remembered for the meeting, in the platform store.
        const QList<notification_manager::NotificationRecord> records = notification_manager::records();
        QStringList remembered;
        // Gathers the entry IDs from every record with this meeting's ID, then compares them
        // sorted, because their order need not follow the dates.
        for (const auto &r : records) {
            if (r.id == "meeting-1")
                remembered += r.entryIDs;
        }
        std::sort(ids.begin(), ids.end());
        std::sort(remembered.begin(), remembered.end());
        QCOMPARE(remembered, ids);
        if (!expected.isEmpty()) {
            QVERIFY(saved().contains(ids.first()));
            // Compared with the logged text letter by letter, so the spelling here has to match
            // the message.
            QVERIFY(logger->info.contains("Reuslt"));
            QVERIFY(logger->info.contains("success"));
        }
    }

    void resubmittingReplacesTheEvents_data() { addBackends(); }
    void resubmittingReplacesTheEvents()
    {
        QFETCH(Backend, backend);
        useBackend(backend);
        // Two events for meeting-1 and one for the other meeting make three. By date they are 10
        // May, 20 May and 1 June, so first[1] belongs to the other meeting.
        update(meeting("meeting-1", {{"EquipmentReminderDue", "2024-05-10"}, {"HazardReminderDue", "2024-06-01"}}));
        update(meeting("other", {{"HealthReminderDue", "2024-05-20"}}));
        const QList<Event> first = events();
        QCOMPARE(first.size(), 3);

        // Tasks moved and one done: the earlier two events go, one new one comes.
        update(meeting("meeting-1", {{"EquipmentReminderDue", "2024-05-11"},
                                     {"HazardReminderDue", "2024-06-01"},
                                     {"HazardReminderCompleted", "2024-05-30"}}));
        const QList<Event> second = events();
        QCOMPARE(second.size(), 2);
        // What remains is the moved equipment test on 11 May and the other meeting's event on 20
        // May; the completed hazard check is gone.
        QCOMPARE(second[0].start.date(), QDate(2024, 5, 11));
        QCOMPARE(second[1].description, prefix + "Health Monitoring");
        // The unchanged UID shows that the other meeting's event was left alone and not written
        // anew.
        QCOMPARE(second[1].uid, first[1].uid);
        QVERIFY(logger->info.contains("Removing id: " + first[0].uid + " from calendar " + calendarIdOf("work")));
        QVERIFY(logger->info.contains("delete result success"));

        // A new run reads the records back and still finds the meeting's event.
        notification_manager::reset();
        // Submitting the meeting with no dates removes its last event and adds none, which works
        // only if the saved records were loaded again.
        update(meeting("meeting-1", {}));
        const QList<Event> third = events();
        QCOMPARE(third.size(), 1);
        QCOMPARE(third[0].description, prefix + "Health Monitoring");
        QVERIFY2(logger->errors.isEmpty(), qPrintable(logger->errors.join('\n')));
    }

    void unknownZoneFallsBackToAuckland_data() { addBackends(); }
    void unknownZoneFallsBackToAuckland()
    {
        QFETCH(Backend, backend);
        useBackend(backend);
        // Not a real zone name, so the lookup fails. The setting takes effect because the zone
        // source reads it when called.
        zoneName = QStringLiteral("Nowhere/Atlantis");
        update(meeting("meeting-1", {{"HealthReminderDue", "2024-05-10"}}));
        const QList<Event> events = this->events();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].zone, QString("Pacific/Auckland"));
        // The same instant, 08:00 here, told in the fallback zone.
        QCOMPARE(events[0].start.toUTC(), QDateTime(QDate(2024, 5, 10), QTime(8, 0), QTimeZone("Europe/London")).toUTC());
        // On 10 May London is at UTC+1 and Auckland at UTC+12, so 08:00 becomes 07:00 UTC and then
        // 19:00.
        QCOMPARE(events[0].start.time(), QTime(19, 0));
        QVERIFY(logger->errors.contains("Could not get the local timezone"));
    }

    void savedRecordsAreReadTolerantly_data() { addBackends(); }
    void savedRecordsAreReadTolerantly()
    {
        QFETCH(Backend, backend);
        useBackend(backend);
        // One good record of a calendar that is not ours, malformed ones and
        // one without a calendar.
        PlatformServices::keyValueStore().setValue(
            QStringLiteral("SCHEDULED_NOTIFICATIONS"),
            QStringLiteral(R"([{"ID":"meeting-1","entryIDs":["gone"],"calanderID":"elsewhere"},)"
                           R"(42,{"ID":7},{"ID":"b","entryIDs":["x",3]},{"ID":"c","calanderID":5},)"
                           R"({"ID":"d","calanderID":null}])"));
        update(meeting("meeting-1", {{"HealthReminderDue", "2024-05-10"}}));

        // The old event's removal failed and was logged; the new one was written.
        QVERIFY(logger->info.contains("Removing id: gone from calendar elsewhere"));
        // Neither backend has a calendar called "elsewhere", so the removal cannot succeed.
        QVERIFY(logger->info.contains("delete result failed"));
        QVERIFY(logger->errors.contains("Error cancelling message"));
        QCOMPARE(events().size(), 1);
        QStringList ids;
        for (const auto &r : notification_manager::records())
            ids << r.id;
        QVERIFY(ids.contains("meeting-1"));
        // The record with a null calendar is kept. "b", whose entry IDs mix text with a number,
        // and "c", whose calendar is a number, are dropped.
        QVERIFY(ids.contains("d"));
        QVERIFY(!ids.contains("b"));
        QVERIFY(!ids.contains("c"));
        // Written back as a list of objects, keys in their order.
        QVERIFY2(saved().startsWith(R"([{"ID":"meeting-1","entryIDs":[],"calanderID":"elsewhere"})"), qPrintable(saved()));
    }

    void unreadableSavedTextStartsEmpty()
    {
        PlatformServices::keyValueStore().setValue(QStringLiteral("SCHEDULED_NOTIFICATIONS"), QStringLiteral("{not json"));
        update(meeting("meeting-1", {{"HealthReminderDue", "2024-05-10"}}));
        // The broken text is reported but does not stop the reminder; the list starts over with
        // this meeting as its first record.
        QVERIFY(logger->errors.contains("Error checking saved notifications"));
        QCOMPARE(events().size(), 1);
        QVERIFY(saved().startsWith("[{\"ID\":\"meeting-1\""));
    }

    void oneCalendarIsChosenSilently_data() { addBackends(); }
    void oneCalendarIsChosenSilently()
    {
        QFETCH(Backend, backend);
        useBackend(backend);
        update(meeting("meeting-1", {{"HealthReminderDue", "2024-05-10"}}));
        QVERIFY(alerts.isEmpty());
        QVERIFY(pickLists.isEmpty());
        // On the server the read-only "Office" exists too, so being the one writable calendar is
        // enough to be chosen without a question.
        QCOMPARE(notification_manager::chosenCalendar()->name,
                 backend == Backend::local ? QString("Quillon reminders") : QString("Work"));
        QCOMPARE(events().size(), 1);
    }

    // Choosing a calendar on a CalDAV account.

    void noWritableCalendarWarnsEachTime()
    {
        // Leaves out the default calendars, so the read-only one made next is the only calendar
        // there is.
        useBackend(Backend::caldav, false);
        QVERIFY(radicale->makeReadOnlyCalendar("shared-office", "Office"));
        update(meeting("meeting-1", {{"HealthReminderDue", "2024-05-10"}}));
        QCOMPARE(alerts, QStringList{"Warning|No user calanders found"});
        QVERIFY(pickLists.isEmpty());
        QVERIFY(!notification_manager::chosenCalendar());
        // The reminder is given up and not written to the read-only calendar.
        QVERIFY(serverEvents("shared-office").isEmpty());
        // Nothing was chosen, so the next meeting asks again.
        update(meeting("meeting-2", {{"HealthReminderDue", "2024-05-11"}}));
        QCOMPARE(alerts.size(), 2);
    }

    void severalCalendarsAreOfferedByName_data()
    {
        QTest::addColumn<QString>("pick");
        QTest::newRow("the second") << "Family";
        // A null name leaves pickName unset, and the prompt then answers as if cancelled.
        QTest::newRow("cancelled") << QString();
    }
    void severalCalendarsAreOfferedByName()
    {
        QFETCH(QString, pick);
        useBackend(Backend::caldav);
        QVERIFY(radicale->makeCalendar("family", "Family"));
        // Accepts tasks only. With Work, Office and Family the account now has four calendars, of
        // which two can take the reminder.
        QVERIFY(radicale->makeCalendar("tasks", "Tasks", {"VTODO"}));
        if (!pick.isEmpty())
            pickName = pick;
        update(meeting("meeting-1", {{"HealthReminderDue", "2024-05-10"}}));

        // Only writable calendars that take events, each once.
        QCOMPARE(pickLists.size(), 1);
        QStringList offered = pickLists.first();
        // Sorted because the server's order of calendars is not part of the check.
        offered.sort();
        QCOMPARE(offered, (QStringList{"Family", "Work"}));
        QVERIFY(alerts.isEmpty());
        if (pick.isEmpty()) {
            QVERIFY(!notification_manager::chosenCalendar());
            QVERIFY(serverEvents("work").isEmpty());
            QVERIFY(serverEvents("family").isEmpty());
            // Cancelling is not remembered as a choice, so the next meeting brings up the list a
            // second time.
            update(meeting("meeting-2", {{"HealthReminderDue", "2024-05-11"}}));
            QCOMPARE(pickLists.size(), 2);
            return;
        }
        QCOMPARE(serverEvents("family").size(), 1);
        QVERIFY(serverEvents("work").isEmpty());
        // The choice holds for the rest of the run.
        update(meeting("meeting-2", {{"HealthReminderDue", "2024-05-11"}}));
        QCOMPARE(pickLists.size(), 1);
        QCOMPARE(serverEvents("family").size(), 2);
    }

    void accountPasswordIsAskedOnce_data()
    {
        QTest::addColumn<QVariant>("typed");
        QTest::addColumn<bool>("written");
        QTest::newRow("right password") << QVariant("right") << true;
        QTest::newRow("wrong password") << QVariant("wrong") << false;
        // A null value stands for a cancelled prompt.
        QTest::newRow("cancelled") << QVariant() << false;
    }
    void accountPasswordIsAskedOnce()
    {
        QFETCH(QVariant, typed);
        QFETCH(bool, written);
        useBackend(Backend::caldav);
        // Runs after useBackend, which has set the right password. The "right password" row
        // therefore changes nothing here.
        if (typed.isNull())
            typedPassword.reset();
        else if (typed.toString() == "wrong")
            typedPassword = QStringLiteral("not-") + radicale->password();
        update(meeting("meeting-1", {{"HealthReminderDue", "2024-05-10"}}));
        // Holds for all three rows: a wrong password or a cancel does not lead to a second
        // question within the same update.
        QCOMPARE(passwordAsked, 1);
        QCOMPARE(serverEvents("work").size(), written ? 1 : 0);
        QCOMPARE(bool(notification_manager::chosenCalendar()), written);
        // A password is kept only when it worked; a refused one is not stored.
        QCOMPARE(secrets->secrets.size(), written ? 1 : 0);
        QVERIFY(alerts.isEmpty());
        // Once kept, the password is not asked for again.
        if (written) {
            update(meeting("meeting-2", {{"HealthReminderDue", "2024-05-11"}}));
            // Forgets the chosen calendar but not the stored password, so the third meeting
            // chooses again without asking for it.
            notification_manager::reset();
            update(meeting("meeting-3", {{"HealthReminderDue", "2024-05-12"}}));
            QCOMPARE(passwordAsked, 1);
            QCOMPARE(serverEvents("work").size(), 3);
        }
        const QString everything = logger->info.join('\n') + logger->errors.join('\n');
        // The wrong password is the right one with a prefix, so this search would find either of
        // them in the log.
        QVERIFY(!everything.contains(radicale->password()));
    }
};

QTEST_GUILESS_MAIN(TestReminders)
#include "tst_reminders.moc"

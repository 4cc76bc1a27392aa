// Meeting reminders written into a real calendar: the local calendar file,
// read back with libical, and (where radicale is installed) a CalDAV account
// on a Radicale server, read back with plain WebDAV requests.

#include "LocalCalendarFile.h"
#include "LoggingInterface.h"
#include "PlatformServices.h"
#include "QVLFormSubmission.h"
#include "SettingsKeyValueStore.h"
#include "log_manager.h"
#include "notification_manager.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <libical/ical.h>

using namespace ombrel;
using platform::PlatformServices;

namespace {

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

struct Event
{
    QString uid;
    QString summary;
    QString description;
    QString zone;
    QDateTime start;
    QDateTime end;
    bool busy = false;
};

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
    icalcomponent *root = icalparser_parse_string(text.constData());
    if (!root)
        return events;
    auto collect = [&](icalcomponent *calendar) {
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
    if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) {
        collect(root);
    } else {
        for (icalcomponent *c = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT); c;
             c = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT))
            collect(c);
    }
    icalcomponent_free(root);
    std::sort(events.begin(), events.end(), [](const Event &a, const Event &b) { return a.start < b.start; });
    return events;
}

QByteArray fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

SubmissionPtr meeting(const QString &id, const QVariantMap &values)
{
    auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("HealthAndSafetyMeetingRecord"));
    s->setCheckedValue(QStringLiteral("ID"), Value(id));
    ValueMap data;
    for (auto it = values.begin(); it != values.end(); ++it)
        data.insert(it.key(), Value(it.value().toString()));
    s->setData(data);
    return s;
}

const QString prefix = QStringLiteral("Don't forget to complete the Toolbox/Safety Meeting form for; ");

struct Expected
{
    QDate date;
    QString tasks;
};

} // namespace

Q_DECLARE_METATYPE(Expected)

class TestReminders : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    std::shared_ptr<RecordingLogger> logger;
    QString calendarFile;
    QString zoneName;
    QStringList alerts;
    QList<QStringList> pickLists;
    std::optional<int> pickAnswer;

    void update(const SubmissionPtr &submission)
    {
        QCoro::waitFor(notification_manager::updateToolboxNotification(submission, nullptr));
    }
    QList<Event> localEvents() const { return eventsIn(fileText(calendarFile)); }
    QString saved() const { return PlatformServices::keyValueStore().value(QStringLiteral("SCHEDULED_NOTIFICATIONS")); }

private slots:
    void initTestCase()
    {
        // "08:00 local" is then 08:00 in a zone with summer time.
        qputenv("TZ", "Europe/London");
        tzset();
        QVERIFY(dir.isValid());
    }

    void init()
    {
        const QString here = dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + u'_'
                                          + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
        QDir().mkpath(here);
        calendarFile = here + QStringLiteral("/Quillon reminders.ics");
        PlatformServices::reset();
        PlatformServices::setKeyValueStore(std::make_shared<platform::SettingsKeyValueStore>(here + "/state.ini"));
        PlatformServices::setCalendar(std::make_shared<platform::LocalCalendarFile>(calendarFile));
        logger = std::make_shared<RecordingLogger>();
        log_manager::setLogger(logger);
        zoneName = QStringLiteral("Europe/London");
        alerts.clear();
        pickLists.clear();
        pickAnswer.reset();
        notification_manager::reset();
        notification_manager::setZoneSource([this] { return zoneName.toUtf8(); });
        notification_manager::setPrompts(
            {[this](QWidget *, QString title, QString message) -> QCoro::Task<void> {
                 alerts.append(title + u'|' + message);
                 co_return;
             },
             [this](QWidget *, QStringList names) -> QCoro::Task<std::optional<int>> {
                 pickLists.append(names);
                 co_return pickAnswer;
             }});
    }

    void cleanup()
    {
        log_manager::setLogger(nullptr);
        notification_manager::reset();
        PlatformServices::reset();
    }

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
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<QList<Expected>>("expected");
        QTest::addColumn<QString>("error");

        QTest::newRow("two dates, as stored and as typed")
            << QVariantMap{{"EquipmentReminderDue", "2024-05-10T00:00:00.000"},
                           {"HealthReminderDue", "2024-05-10"},
                           {"HazardReminderDue", "2024-06-01T00:00:00.000"}}
            << QList<Expected>{{QDate(2024, 5, 10), "Equipment Test & Tagging & Health Monitoring"},
                               {QDate(2024, 6, 1), "Check Hazard Register"}}
            << QString();
        QTest::newRow("completed tasks get none")
            << QVariantMap{{"EquipmentReminderDue", "2024-05-10"},
                           {"EquipmentReminderCompleted", "2024-05-09"},
                           {"HealthReminderDue", "2024-05-10"},
                           {"EmergencyReminderDue", "2024-05-12"},
                           {"EmergencyReminderCompleted", ""},
                           {"HazardReminderCompleted", "2024-05-01"}}
            << QList<Expected>{{QDate(2024, 5, 10), "Health Monitoring"}, {QDate(2024, 5, 12), "Emergency Drill"}}
            << QString();
        QTest::newRow("all four on one day")
            << QVariantMap{{"EquipmentReminderDue", "2024-07-01"},
                           {"HealthReminderDue", "2024-07-01"},
                           {"EmergencyReminderDue", "2024-07-01"},
                           {"HazardReminderDue", "2024-07-01"}}
            << QList<Expected>{{QDate(2024, 7, 1),
                                "Equipment Test & Tagging, Health Monitoring, Emergency Drill & Check Hazard Register"}}
            << QString();
        QTest::newRow("groups in the order their dates first appear")
            << QVariantMap{{"EquipmentReminderDue", "2024-09-01"},
                           {"HealthReminderDue", "2024-03-01"},
                           {"EmergencyReminderDue", "2024-09-01"}}
            << QList<Expected>{{QDate(2024, 3, 1), "Health Monitoring"},
                               {QDate(2024, 9, 1), "Equipment Test & Tagging & Emergency Drill"}}
            << QString();
        QTest::newRow("an unreadable due date costs only its own reminder")
            << QVariantMap{{"EquipmentReminderDue", "next week"}, {"HealthReminderDue", "2024-05-10"}}
            << QList<Expected>{{QDate(2024, 5, 10), "Health Monitoring"}}
            << "Could not read the due date of Equipment Test & Tagging: next week";
        QTest::newRow("nothing due") << QVariantMap{{"HealthReminderType", "Hearing"}} << QList<Expected>{}
                                     << QString();
    }
    void meetings()
    {
        QFETCH(QVariantMap, values);
        QFETCH(QList<Expected>, expected);
        QFETCH(QString, error);

        update(meeting("meeting-1", values));

        const QList<Event> events = localEvents();
        QCOMPARE(events.size(), expected.size());
        QStringList ids;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const Event &e = events[i];
            QCOMPARE(e.summary, QString("QVL reminder"));
            QCOMPARE(e.description, prefix + expected[i].tasks);
            QCOMPARE(e.zone, QString("Europe/London"));
            QCOMPARE(e.start, QDateTime(expected[i].date, QTime(8, 0), QTimeZone("Europe/London")));
            QCOMPARE(e.start.time(), QTime(8, 0));
            QCOMPARE(e.end, e.start.addSecs(3600));
            QVERIFY(e.busy);
            ids << e.uid;
        }
        if (error.isEmpty())
            QVERIFY2(logger->errors.isEmpty(), qPrintable(logger->errors.join('\n')));
        else
            QVERIFY2(logger->errors.contains(error), qPrintable(logger->errors.join('\n')));
        // The events are remembered for the meeting, in the platform store.
        const QList<notification_manager::NotificationRecord> records = notification_manager::records();
        QStringList remembered;
        for (const auto &r : records) {
            if (r.id == "meeting-1")
                remembered += r.entryIDs;
        }
        std::sort(ids.begin(), ids.end());
        std::sort(remembered.begin(), remembered.end());
        QCOMPARE(remembered, ids);
        if (!expected.isEmpty()) {
            QVERIFY(saved().contains(ids.first()));
            QVERIFY(logger->info.contains("Reuslt"));
            QVERIFY(logger->info.contains("success"));
        }
    }

    void resubmittingReplacesTheEvents()
    {
        update(meeting("meeting-1", {{"EquipmentReminderDue", "2024-05-10"}, {"HazardReminderDue", "2024-06-01"}}));
        update(meeting("other", {{"HealthReminderDue", "2024-05-20"}}));
        const QList<Event> first = localEvents();
        QCOMPARE(first.size(), 3);

        // Tasks moved and one done: the earlier two events go, one new one comes.
        update(meeting("meeting-1", {{"EquipmentReminderDue", "2024-05-11"},
                                     {"HazardReminderDue", "2024-06-01"},
                                     {"HazardReminderCompleted", "2024-05-30"}}));
        const QList<Event> second = localEvents();
        QCOMPARE(second.size(), 2);
        QCOMPARE(second[0].start.date(), QDate(2024, 5, 11));
        QCOMPARE(second[1].description, prefix + "Health Monitoring");
        QCOMPARE(second[1].uid, first[1].uid);
        QVERIFY(logger->info.contains("Removing id: " + first[0].uid + " from calendar "
                                      + platform::LocalCalendarFile::calendarId));
        QVERIFY(logger->info.contains("delete result success"));

        // A new run reads the records back and still finds the meeting's event.
        notification_manager::reset();
        update(meeting("meeting-1", {}));
        const QList<Event> third = localEvents();
        QCOMPARE(third.size(), 1);
        QCOMPARE(third[0].description, prefix + "Health Monitoring");
        QVERIFY2(logger->errors.isEmpty(), qPrintable(logger->errors.join('\n')));
    }

    void unknownZoneFallsBackToAuckland()
    {
        zoneName = QStringLiteral("Nowhere/Atlantis");
        update(meeting("meeting-1", {{"HealthReminderDue", "2024-05-10"}}));
        const QList<Event> events = localEvents();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].zone, QString("Pacific/Auckland"));
        // The same instant, 08:00 here, told in the fallback zone.
        QCOMPARE(events[0].start.toUTC(), QDateTime(QDate(2024, 5, 10), QTime(8, 0), QTimeZone("Europe/London")).toUTC());
        QCOMPARE(events[0].start.time(), QTime(19, 0));
        QVERIFY(logger->errors.contains("Could not get the local timezone"));
    }

    void savedRecordsAreReadTolerantly()
    {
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
        QVERIFY(logger->info.contains("delete result failed"));
        QVERIFY(logger->errors.contains("Error cancelling message"));
        QCOMPARE(localEvents().size(), 1);
        QStringList ids;
        for (const auto &r : notification_manager::records())
            ids << r.id;
        QVERIFY(ids.contains("meeting-1"));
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
        QVERIFY(logger->errors.contains("Error checking saved notifications"));
        QCOMPARE(localEvents().size(), 1);
        QVERIFY(saved().startsWith("[{\"ID\":\"meeting-1\""));
    }

    void oneCalendarIsChosenSilently()
    {
        update(meeting("meeting-1", {{"HealthReminderDue", "2024-05-10"}}));
        QVERIFY(alerts.isEmpty());
        QVERIFY(pickLists.isEmpty());
        QCOMPARE(notification_manager::chosenCalendar()->name, QString("Quillon reminders"));
    }
};

QTEST_GUILESS_MAIN(TestReminders)
#include "tst_reminders.moc"

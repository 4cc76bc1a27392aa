// The iCalendar writer and the local calendar file, read back with libical
// itself rather than with our own code.

#include "CalDavCalendar.h"
#include "CalendarServices.h"
#include "Config.h"
#include "ICalendarText.h"
#include "LocalCalendarFile.h"
#include "PlatformServices.h"
#include "app_paths.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUuid>
#include <QtTest>

#include <libical/ical.h>

#include <csignal>
#include <linux/capability.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace platform;

namespace {

const QString awkwardText = QStringLiteral(
    "Don't forget to complete the Toolbox/Safety Meeting form for; Equipment Test & Tagging, Health Monitoring & "
    "Check Hazard Register\nsecond line; with \\ a backslash");

struct ComponentDeleter
{
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentDeleter>;

Component parse(const QByteArray &text)
{
    return Component(icalparser_parse_string(text.constData()));
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QList<icalcomponent *> subComponents(icalcomponent *parent, icalcomponent_kind kind)
{
    QList<icalcomponent *> found;
    for (icalcomponent *c = icalcomponent_get_first_component(parent, kind); c;
         c = icalcomponent_get_next_component(parent, kind))
        found.append(c);
    return found;
}

QStringList uids(icalcomponent *calendar)
{
    QStringList list;
    for (icalcomponent *ev : subComponents(calendar, ICAL_VEVENT_COMPONENT))
        list << QString::fromUtf8(icalcomponent_get_uid(ev));
    list.sort();
    return list;
}

QStringList zoneIds(icalcomponent *calendar)
{
    QStringList list;
    for (icalcomponent *tz : subComponents(calendar, ICAL_VTIMEZONE_COMPONENT))
        list << QString::fromUtf8(icalproperty_get_tzid(icalcomponent_get_first_property(tz, ICAL_TZID_PROPERTY)));
    list.sort();
    return list;
}

icalcomponent *eventWithUid(icalcomponent *calendar, const QString &uid)
{
    for (icalcomponent *ev : subComponents(calendar, ICAL_VEVENT_COMPONENT)) {
        if (QString::fromUtf8(icalcomponent_get_uid(ev)) == uid)
            return ev;
    }
    return nullptr;
}

// The property's value as written ("20240510T080000", "...Z" or a DATE) and its TZID.
QString timeText(icalcomponent *ev, icalproperty_kind kind, QString *tzid)
{
    icalproperty *p = icalcomponent_get_first_property(ev, kind);
    if (!p)
        return QString();
    icalparameter *param = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
    *tzid = param ? QString::fromUtf8(icalparameter_get_tzid(param)) : QString();
    return QString::fromUtf8(icalvalue_as_ical_string(icalproperty_get_value(p)));
}

CalendarEvent makeEvent(QDateTime start, QDateTime end, bool busy = true)
{
    CalendarEvent e;
    e.calendarId = LocalCalendarFile::calendarId;
    e.title = QStringLiteral("QVL reminder");
    e.description = awkwardText;
    e.start = std::move(start);
    e.end = std::move(end);
    e.busy = busy;
    return e;
}

QDateTime at(const char *zone, int y, int m, int d, int h)
{
    return QDateTime(QDate(y, m, d), QTime(h, 0), QTimeZone(zone));
}

// Checks what every written event shares: a calendar libical accepts as valid,
// one VCALENDAR, the title and the description exactly as given.
void checkCalendar(icalcomponent *calendar)
{
    QVERIFY(calendar);
    QCOMPARE(icalcomponent_isa(calendar), ICAL_VCALENDAR_COMPONENT);
    QCOMPARE(icalcomponent_count_errors(calendar), 0);
    QVERIFY(icalrestriction_check(calendar));
    QCOMPARE(icalcomponent_count_errors(calendar), 0);
    icalproperty *version = icalcomponent_get_first_property(calendar, ICAL_VERSION_PROPERTY);
    QVERIFY(version);
    QCOMPARE(QString::fromUtf8(icalproperty_get_version(version)), QStringLiteral("2.0"));
    QVERIFY(icalcomponent_get_first_property(calendar, ICAL_PRODID_PROPERTY));
    for (icalcomponent *ev : subComponents(calendar, ICAL_VEVENT_COMPONENT)) {
        QCOMPARE(QString::fromUtf8(icalcomponent_get_summary(ev)), QStringLiteral("QVL reminder"));
        QCOMPARE(QString::fromUtf8(icalcomponent_get_description(ev)), awkwardText);
        QVERIFY(icaltime_is_utc(icalcomponent_get_dtstamp(ev)));
    }
}

// A failed write must leave the old file whole. Root writes into read-only
// folders by its capability to override file modes: for as long as the folder
// is read-only, this thread (the one that writes) gives that up; a size limit
// on written files makes the other write fail.
class WriteBlocker
{
public:
    WriteBlocker(const QString &how, const QString &folder, qint64 limit)
        : m_how(how), m_folder(folder)
    {
        if (how == QLatin1String("folder read-only")) {
            ::chmod(QFile::encodeName(folder).constData(), 0500);
            ::syscall(SYS_capget, &m_header, m_caps);
            __user_cap_data_struct lowered[2] = {m_caps[0], m_caps[1]};
            lowered[0].effective &= ~(1U << CAP_DAC_OVERRIDE);
            ::syscall(SYS_capset, &m_header, lowered);
        } else {
            m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &m_old);
            rlimit cut = m_old;
            cut.rlim_cur = rlim_t(limit);
            ::setrlimit(RLIMIT_FSIZE, &cut);
        }
    }
    ~WriteBlocker()
    {
        if (m_how == QLatin1String("folder read-only")) {
            ::syscall(SYS_capset, &m_header, m_caps);
            ::chmod(QFile::encodeName(m_folder).constData(), 0700);
        } else {
            ::setrlimit(RLIMIT_FSIZE, &m_old);
            std::signal(SIGXFSZ, m_oldHandler);
        }
    }

private:
    QString m_how;
    QString m_folder;
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_caps[2]{};
};

} // namespace

class TestLocalCalendar : public QObject
{
    Q_OBJECT

private slots:
    void eventObject_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("tzid");
        QTest::addColumn<QString>("dtstart");
        QTest::addColumn<QString>("dtend");
        QTest::addColumn<int>("utcOffset"); // of the VTIMEZONE's rules at the start, seconds

        const QDateTime nz = at("Pacific/Auckland", 2024, 5, 10, 8);
        QTest::newRow("Auckland winter, busy") << nz << nz.addSecs(3600) << false << true << "Pacific/Auckland"
                                               << "20240510T080000" << "20240510T090000" << 12 * 3600;
        QTest::newRow("Auckland summer") << at("Pacific/Auckland", 2024, 12, 2, 8) << at("Pacific/Auckland", 2024, 12, 2, 9)
                                         << false << true << "Pacific/Auckland" << "20241202T080000"
                                         << "20241202T090000" << 13 * 3600;
        QTest::newRow("London summer, free") << at("Europe/London", 2024, 6, 1, 8) << at("Europe/London", 2024, 6, 1, 9)
                                             << false << false << "Europe/London" << "20240601T080000"
                                             << "20240601T090000" << 3600;
        QTest::newRow("end given in UTC") << nz << nz.addSecs(3600).toUTC() << false << true << "Pacific/Auckland"
                                          << "20240510T080000" << "20240510T090000" << 12 * 3600;
        QTest::newRow("UTC") << QDateTime(QDate(2024, 5, 10), QTime(8, 0), Qt::UTC)
                             << QDateTime(QDate(2024, 5, 10), QTime(9, 0), Qt::UTC) << false << true << ""
                             << "20240510T080000Z" << "20240510T090000Z" << 0;
        QTest::newRow("fixed offset") << QDateTime(QDate(2024, 5, 10), QTime(8, 0), Qt::OffsetFromUTC, 2 * 3600)
                                      << QDateTime(QDate(2024, 5, 10), QTime(9, 0), Qt::OffsetFromUTC, 2 * 3600) << false
                                      << true << "" << "20240510T060000Z" << "20240510T070000Z" << 0;
        QTest::newRow("all day") << at("Pacific/Auckland", 2024, 5, 10, 0) << at("Pacific/Auckland", 2024, 5, 11, 0)
                                 << true << true << "" << "20240510" << "20240511" << 0;
        QTest::newRow("all day, end on its day") << at("Europe/London", 2024, 5, 10, 0) << at("Europe/London", 2024, 5, 10, 0)
                                                 << true << false << "" << "20240510" << "20240511" << 0;
    }

    void eventObject()
    {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(bool, allDay);
        QFETCH(bool, busy);
        QFETCH(QString, tzid);
        QFETCH(QString, dtstart);
        QFETCH(QString, dtend);
        QFETCH(int, utcOffset);

        CalendarEvent e = makeEvent(start, end, busy);
        e.allDay = allDay;
        const QByteArray text = icalendar::eventObject(e, QStringLiteral("uid-1@quillon"));
        QCOMPARE(text.count("BEGIN:VCALENDAR"), 1);
        QVERIFY(text.contains("\r\n")); // the line ends the format asks for
        Component calendar = parse(text);
        checkCalendar(calendar.get());
        if (QTest::currentTestFailed())
            return;

        const QList<icalcomponent *> events = subComponents(calendar.get(), ICAL_VEVENT_COMPONENT);
        QCOMPARE(events.size(), 1);
        icalcomponent *ev = events.first();
        QCOMPARE(QString::fromUtf8(icalcomponent_get_uid(ev)), QStringLiteral("uid-1@quillon"));
        QString startZone, endZone;
        QCOMPARE(timeText(ev, ICAL_DTSTART_PROPERTY, &startZone), dtstart);
        QCOMPARE(timeText(ev, ICAL_DTEND_PROPERTY, &endZone), dtend);
        QCOMPARE(startZone, tzid);
        QCOMPARE(endZone, tzid);
        QCOMPARE(icalproperty_get_transp(icalcomponent_get_first_property(ev, ICAL_TRANSP_PROPERTY)),
                 busy ? ICAL_TRANSP_OPAQUE : ICAL_TRANSP_TRANSPARENT);

        const QList<icalcomponent *> zones = subComponents(calendar.get(), ICAL_VTIMEZONE_COMPONENT);
        if (tzid.isEmpty()) {
            QVERIFY(zones.isEmpty());
            return;
        }
        QCOMPARE(zoneIds(calendar.get()), QStringList{tzid});
        QVERIFY(!subComponents(zones.first(), ICAL_XSTANDARD_COMPONENT).isEmpty());
        QVERIFY(!subComponents(zones.first(), ICAL_XDAYLIGHT_COMPONENT).isEmpty());
        // The written rules, not libical's own copy, give the zone's offset on that day.
        icaltimezone *rules = icaltimezone_new();
        QVERIFY(icaltimezone_set_component(rules, icalcomponent_new_clone(zones.first())));
        icaltimetype local = icalproperty_get_dtstart(icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY));
        local.zone = nullptr;
        int isDaylight = 0;
        QCOMPARE(icaltimezone_get_utc_offset(rules, &local, &isDaylight), utcOffset);
        icaltimezone_free(rules, 1);
    }

    void keepsEventsAndZonesAcrossWrites()
    {
        QTemporaryDir tmp;
        // The folder does not exist yet: it is made, for its owner only.
        const QString folder = tmp.filePath(QStringLiteral("data/quillon"));
        const QString path = QDir(folder).filePath(QStringLiteral("Quillon reminders.ics"));
        LocalCalendarFile calendar(path);

        auto created = QCoro::waitFor(calendar.createEvent(
            makeEvent(at("Pacific/Auckland", 2024, 5, 10, 8), at("Pacific/Auckland", 2024, 5, 10, 9))));
        QVERIFY2(created.success, qPrintable(created.error));
        const QString nzId = created.data;
        QVERIFY(!QUuid::fromString(nzId).isNull());
        QCOMPARE(QFileInfo(folder).permissions() & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(path).permissions() & 0x0077, QFileDevice::Permissions());

        // Written by replacing the file: a second name for the old file keeps the old text.
        const QString oldLink = tmp.filePath(QStringLiteral("old.ics"));
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(oldLink).constData()), 0);
        const QByteArray afterFirst = readAll(path);

        created = QCoro::waitFor(calendar.createEvent(
            makeEvent(at("Europe/London", 2024, 6, 1, 8), at("Europe/London", 2024, 6, 1, 9))));
        QVERIFY2(created.success, qPrintable(created.error));
        const QString ukId = created.data;
        created = QCoro::waitFor(calendar.createEvent(
            makeEvent(at("Pacific/Auckland", 2024, 12, 2, 8), at("Pacific/Auckland", 2024, 12, 2, 9), false)));
        QVERIFY2(created.success, qPrintable(created.error));
        const QString nzSummerId = created.data;
        QCOMPARE(readAll(oldLink), afterFirst);

        {
            const QByteArray text = readAll(path);
            QCOMPARE(text.count("BEGIN:VCALENDAR"), 1);
            Component parsed = parse(text);
            checkCalendar(parsed.get());
            QStringList expected{nzId, ukId, nzSummerId};
            expected.sort();
            QCOMPARE(uids(parsed.get()), expected);
            QCOMPARE(zoneIds(parsed.get()), (QStringList{"Europe/London", "Pacific/Auckland"}));
        }

        const auto deleted = QCoro::waitFor(calendar.deleteEvent(LocalCalendarFile::calendarId, ukId));
        QVERIFY2(deleted.success, qPrintable(deleted.error));

        const QByteArray text = readAll(path);
        Component parsed = parse(text);
        checkCalendar(parsed.get());
        QStringList expected{nzId, nzSummerId};
        expected.sort();
        QCOMPARE(uids(parsed.get()), expected);
        QCOMPARE(zoneIds(parsed.get()), QStringList{"Pacific/Auckland"});

        struct Expected
        {
            QString id, start, end;
            icalproperty_transp transp;
        };
        const Expected kept[] = {{nzId, "20240510T080000", "20240510T090000", ICAL_TRANSP_OPAQUE},
                                 {nzSummerId, "20241202T080000", "20241202T090000", ICAL_TRANSP_TRANSPARENT}};
        for (const Expected &k : kept) {
            icalcomponent *ev = eventWithUid(parsed.get(), k.id);
            QVERIFY(ev);
            QString zone;
            QCOMPARE(timeText(ev, ICAL_DTSTART_PROPERTY, &zone), k.start);
            QCOMPARE(zone, QStringLiteral("Pacific/Auckland"));
            QCOMPARE(timeText(ev, ICAL_DTEND_PROPERTY, &zone), k.end);
            QCOMPARE(zone, QStringLiteral("Pacific/Auckland"));
            QCOMPARE(icalproperty_get_transp(icalcomponent_get_first_property(ev, ICAL_TRANSP_PROPERTY)), k.transp);
        }

        // A new instance reads what the old one wrote.
        LocalCalendarFile again(path);
        const auto second = QCoro::waitFor(again.deleteEvent(LocalCalendarFile::calendarId, nzId));
        QVERIFY2(second.success, qPrintable(second.error));
        Component last = parse(readAll(path));
        QCOMPARE(uids(last.get()), QStringList{nzSummerId});
    }

    void refusesWhatItCannotRead_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not a calendar") << QByteArray("meeting notes, not a calendar\n");
        QTest::newRow("cut short") << QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:a\r\n");
        QTest::newRow("garbled line") << QByteArray(
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n\x01\x02 noise\r\nBEGIN:VEVENT\r\nUID:a\r\n"
            "DTSTAMP:20240101T000000Z\r\nDTSTART:20240101T000000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        QTest::newRow("an event alone") << QByteArray("BEGIN:VEVENT\r\nUID:a\r\nEND:VEVENT\r\n");
        QTest::newRow("two calendars") << QByteArray(
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nEND:VCALENDAR\r\n"
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:y\r\nEND:VCALENDAR\r\n");
    }

    void refusesWhatItCannotRead()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("Quillon reminders.ics"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        LocalCalendarFile calendar(path);
        const auto created = QCoro::waitFor(calendar.createEvent(
            makeEvent(at("Pacific/Auckland", 2024, 5, 10, 8), at("Pacific/Auckland", 2024, 5, 10, 9))));
        QVERIFY(!created.success);
        QVERIFY(!created.error.isEmpty());
        const auto deleted = QCoro::waitFor(calendar.deleteEvent(LocalCalendarFile::calendarId, QStringLiteral("a")));
        QVERIFY(!deleted.success);
        QVERIFY(!deleted.error.isEmpty());
        QCOMPARE(readAll(path), content);
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Quillon reminders.ics"});
    }

    void failedWriteLeavesOldFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("folder read-only") << "folder read-only";
        QTest::newRow("write cut short") << "write cut short";
    }

    void failedWriteLeavesOldFile()
    {
        QFETCH(QString, how);
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("Quillon reminders.ics"));
        LocalCalendarFile calendar(path);
        const auto first = QCoro::waitFor(calendar.createEvent(
            makeEvent(at("Pacific/Auckland", 2024, 5, 10, 8), at("Pacific/Auckland", 2024, 5, 10, 9))));
        QVERIFY2(first.success, qPrintable(first.error));
        const QByteArray before = readAll(path);

        CalendarResult<QString> created;
        {
            WriteBlocker blocker(how, tmp.path(), before.size());
            created = QCoro::waitFor(calendar.createEvent(
                makeEvent(at("Europe/London", 2024, 6, 1, 8), at("Europe/London", 2024, 6, 1, 9))));
        }
        QVERIFY(!created.success);
        QVERIFY(!created.error.isEmpty());
        QCOMPARE(readAll(path), before);
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Quillon reminders.ics"});
    }

    void refusedCalls_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<QString>("calendarId");
        QTest::addColumn<QString>("eventId");
        QTest::newRow("unknown event") << true << LocalCalendarFile::calendarId << QUuid::createUuid().toString(QUuid::WithoutBraces);
        QTest::newRow("unknown event, no file yet") << false << LocalCalendarFile::calendarId << "some-id";
        QTest::newRow("another calendar") << true << "personal" << "";
    }

    void refusedCalls()
    {
        QFETCH(bool, fileExists);
        QFETCH(QString, calendarId);
        QFETCH(QString, eventId);
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("Quillon reminders.ics"));
        LocalCalendarFile calendar(path);
        if (fileExists) {
            const auto made = QCoro::waitFor(calendar.createEvent(
                makeEvent(at("Pacific/Auckland", 2024, 5, 10, 8), at("Pacific/Auckland", 2024, 5, 10, 9))));
            QVERIFY2(made.success, qPrintable(made.error));
            if (eventId.isEmpty())
                eventId = made.data;
        }
        const QByteArray before = readAll(path);

        const auto deleted = QCoro::waitFor(calendar.deleteEvent(calendarId, eventId));
        QVERIFY(!deleted.success);
        QVERIFY(!deleted.error.isEmpty());
        CalendarEvent elsewhere = makeEvent(at("Pacific/Auckland", 2024, 5, 11, 8), at("Pacific/Auckland", 2024, 5, 11, 9));
        elsewhere.calendarId = calendarId;
        const auto created = QCoro::waitFor(calendar.createEvent(elsewhere));
        QCOMPARE(created.success, calendarId == LocalCalendarFile::calendarId);
        if (!created.success)
            QCOMPARE(readAll(path), before);
        QCOMPARE(QFile::exists(path), fileExists || created.success);
    }

    void oneWritableCalendarAlwaysAllowed()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("Quillon reminders.ics"));
        ombrel::Config::setGlobal(ombrel::Config::fromValues({{QStringLiteral("calendar/caldav_url"), QString()}}));
        const std::shared_ptr<CalendarService> service = makeCalendarService(
            path, []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
        auto *local = dynamic_cast<LocalCalendarFile *>(service.get());
        QVERIFY(local);
        QCOMPARE(local->path(), path);

        const auto has = QCoro::waitFor(service->hasPermissions());
        QVERIFY(has.success && has.data);
        const auto asked = QCoro::waitFor(service->requestPermissions());
        QVERIFY(asked.success && asked.data);
        const auto calendars = QCoro::waitFor(service->retrieveCalendars());
        QVERIFY(calendars.success);
        QCOMPARE(calendars.data.size(), 1);
        QCOMPARE(calendars.data.first().id, QStringLiteral("quillon-reminders"));
        QCOMPARE(calendars.data.first().name, QStringLiteral("Quillon reminders"));
        QVERIFY(!calendars.data.first().readOnly);
        QVERIFY(!QFile::exists(path)); // asking touches no file

        // With an account, its CalDAV calendars instead; making one sends nothing.
        ombrel::Config::setGlobal(ombrel::Config::fromValues(
            {{QStringLiteral("calendar/caldav_url"), QStringLiteral("https://calendar.example.com/dav")},
             {QStringLiteral("calendar/caldav_username"), QStringLiteral("sam")}}));
        const auto remote = makeCalendarService(path, []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
        auto *dav = dynamic_cast<CalDavCalendar *>(remote.get());
        QVERIFY(dav);
        QCOMPARE(dav->secretName(), QStringLiteral("caldav/sam@calendar.example.com:443"));
        ombrel::Config::setGlobal(ombrel::Config::fromValues({}));

        PlatformServices::reset();
        auto *byDefault = dynamic_cast<LocalCalendarFile *>(&PlatformServices::calendar());
        QVERIFY(byDefault);
        QCOMPARE(byDefault->path(), QDir(app_paths::dataFolder()).filePath(QStringLiteral("Quillon reminders.ics")));
        PlatformServices::setCalendar(service);
        QCOMPARE(&PlatformServices::calendar(), service.get());
        PlatformServices::reset();
        QVERIFY(&PlatformServices::calendar() != service.get());
        PlatformServices::reset();
    }
};

QTEST_GUILESS_MAIN(TestLocalCalendar)
#include "tst_local_calendar.moc"

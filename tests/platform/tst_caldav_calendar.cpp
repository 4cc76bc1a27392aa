// The CalDAV calendar against a real Radicale server on loopback: discovery,
// permission through the secret store, events written, read back with plain
// requests and deleted, and the refusals that keep the password safe.

#include "CalDavCalendar.h"
#include "DavMultistatus.h"
#include "FakePlatform.h"
#include "RadicaleProcess.h"

#include <QCoroTask>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QRandomGenerator>
#include <QTimeZone>
#include <QUuid>
#include <QtTest>

#include <libical/ical.h>

using namespace platform;

// Drives CalDavCalendar through its public calls and checks what the server then holds.
// initTestCase() starts one server and fills it with four calendars that all tests share; each
// test builds its own account with account() and runs the calendar's coroutines through wait().
// Slots run in the order they are declared, and that order matters: some tests leave events
// behind, and passwordsNeverShow() searches the errors and log messages gathered by everything
// before it. The multistatus tests need no server, as they feed XML straight to the parser.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Kept at file scope because a Qt message handler is a plain function and cannot carry a pointer
// to the test object.
QStringList capturedMessages;
QtMessageHandler previousHandler = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    capturedMessages << message;
    // Still null if a message arrives between the installing of this handler and the assignment of
    // the returned one. Passing messages on keeps them visible in the test output.
    if (previousHandler)
        previousHandler(type, context, message);
}

// Turns a calendar into one line of text, so that lists of them can be sorted and a mismatch
// prints readably.
QString describe(const CalendarInfo &c)
{
    return QStringLiteral("%1 | %2 | %3")
        .arg(c.id, c.name, c.readOnly ? QStringLiteral("read-only") : QStringLiteral("writable"));
}

// Lets a unique_ptr own a parsed calendar. Freeing the root also frees the components inside it,
// so pointers taken from it are borrowed and must not be freed or outlive it.
struct IcalFree
{
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};
using Ical = std::unique_ptr<icalcomponent, IcalFree>;

// Every connection made while it lives goes to a loopback listener that answers nothing.
struct TrappingProxy
{
    QTcpServer listener;
    TrappingProxy()
    {
        // Port 0 lets the system choose a free port. Listening has to come before the proxy is
        // set, since serverPort() has no value until then. The constructor cannot report a
        // failure, so the test checks isListening() itself.
        listener.listen(QHostAddress::LocalHost, 0);
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), listener.serverPort()));
    }
    // Sets the process back to no proxy at all; a proxy set before this object was made is not
    // restored.
    ~TrappingProxy() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }
};

} // namespace

// One server and one list of errors serve all tests, so a test that changes a shared calendar
// affects those after it.
class TestCalDavCalendar : public QObject
{
    Q_OBJECT

    testsupport::RadicaleProcess m_server;
    QStringList m_errors; // every reason a call gave, checked for secrets at the end
    // The random part makes it very unlikely that the text turns up in a log by chance when
    // passwordsNeverShow() searches for it.
    const QString m_wrongPassword = QStringLiteral("wrong-") + QString::number(QRandomGenerator::global()->generate());

    // Everything a calendar leans on, kept together. The calendar is declared last and so
    // destroyed first, while the store and the answer that it uses still exist.
    struct Account
    {
        testsupport::MemoryCredentials secrets;
        // What the password prompt returns; no value means that the user cancelled.
        std::optional<QString> answer;
        int asked = 0;
        std::unique_ptr<CalDavCalendar> calendar;
    };

    // Builds a calendar whose password prompt is played by a lambda that counts its calls and
    // returns the prepared answer. With storePassword the right password is already in the store,
    // as after an earlier grant.
    std::unique_ptr<Account> account(const QString &url, std::optional<QString> answer = std::nullopt,
                                     bool storePassword = true)
    {
        auto a = std::make_unique<Account>();
        a->answer = std::move(answer);
        // The lambda needs a pointer that stays valid when the unique_ptr is returned. The Account
        // lives on the heap, so its address does not change.
        Account *raw = a.get();
        a->calendar = std::make_unique<CalDavCalendar>(QUrl(url), m_server.username(), a->secrets,
                                                       [raw]() -> QCoro::Task<std::optional<QString>> {
                                                           ++raw->asked;
                                                           co_return raw->answer;
                                                       });
        // This must follow the making of the calendar, which supplies the name that the password
        // is stored under.
        if (storePassword)
            a->secrets.secrets.insert(a->calendar->secretName(), m_server.password());
        return a;
    }

    // Runs the event loop until the task is done, so a test can read as plain sequential code.
    // Each error text is kept for passwordsNeverShow(); a call made without this helper would
    // escape that check.
    template <typename T>
    CalendarResult<T> wait(QCoro::Task<CalendarResult<T>> task)
    {
        CalendarResult<T> result = QCoro::waitFor(std::move(task));
        if (!result.error.isEmpty())
            m_errors << result.error;
        return result;
    }

    // A one-hour event at 08:00 in Auckland on 2 March 2026. Daylight time makes that 19:00 UTC on
    // 1 March, so an event stored in UTC would differ in both date and hour from what the
    // read-back test expects.
    CalendarEvent reminder(const QString &calendar, const QString &description) const
    {
        const QTimeZone zone("Pacific/Auckland");
        CalendarEvent event;
        event.calendarId = calendar;
        event.title = QStringLiteral("QVL reminder");
        event.description = description;
        event.start = QDateTime(QDate(2026, 3, 2), QTime(8, 0), zone);
        event.end = event.start.addSecs(3600);
        return event;
    }

private slots:
    // The handler goes in before the server starts, so messages from the start are captured too.
    // If a check fails here, QtTest skips the tests.
    void initTestCase()
    {
        previousHandler = qInstallMessageHandler(capture);
        QVERIFY2(m_server.start(), qPrintable(m_server.lastError()));
        QVERIFY2(m_server.makeCalendar("work", "Work", {"VEVENT"}), qPrintable(m_server.lastError()));
        // Made without a display name, to see what discovery reports in that case.
        QVERIFY2(m_server.makeCalendar("personal", {}), qPrintable(m_server.lastError()));
        // Holds tasks only, so discovery has to leave it out.
        QVERIFY2(m_server.makeCalendar("tasks", "Tasks", {"VTODO"}), qPrintable(m_server.lastError()));
        // The ampersand has to be escaped in the server's XML and come back as a plain character.
        QVERIFY2(m_server.makeReadOnlyCalendar("shared-team", "Team & Site"), qPrintable(m_server.lastError()));
    }

    // The same calendars must be found whether the account address is the server root or the
    // user's own path, with or without the final slash.
    void discoveryFindsTheUsersEventCalendars_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("server root") << QString();
        QTest::newRow("principal") << m_server.username() + u'/';
        QTest::newRow("principal without slash") << m_server.username();
    }

    void discoveryFindsTheUsersEventCalendars()
    {
        QFETCH(QString, path);
        auto a = account(m_server.baseUrl() + path);
        const auto result = wait(a->calendar->retrieveCalendars());
        QVERIFY2(result.success, qPrintable(result.error));
        QStringList found;
        for (const CalendarInfo &c : result.data)
            found << describe(c);
        // Sorting makes the server's order irrelevant. The expected list is written in sorted
        // order: personal, shared-team, work.
        found.sort();
        // The VTODO-only calendar is left out; Radicale names one without a display name by its path.
        const QStringList expected{
            describe({m_server.calendarUrl("personal"), m_server.username() + "/personal", false}),
            describe({m_server.calendarUrl("shared-team"), "Team & Site", true}),
            describe({m_server.calendarUrl("work"), "Work", false})};
        QCOMPARE(found, expected);
        // The stored password is enough; discovery must not prompt.
        QCOMPARE(a->asked, 0);
    }

    // A wrong password and a cancelled prompt are both answers and not failures: the call succeeds
    // and its data is false.
    void requestPermissionsChecksThePassword_data()
    {
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<bool>("granted");
        QTest::newRow("right password") << std::optional<QString>(m_server.password()) << true;
        QTest::newRow("wrong password") << std::optional<QString>(m_wrongPassword) << false;
        QTest::newRow("cancelled") << std::optional<QString>() << false;
    }

    // Starts with an empty store, which makes hasPermissions() succeed with false. After the
    // request, the store, hasPermissions() and retrieveCalendars() must all agree with the
    // outcome.
    void requestPermissionsChecksThePassword()
    {
        QFETCH(std::optional<QString>, answer);
        QFETCH(bool, granted);
        auto a = account(m_server.baseUrl(), answer, false);
        const auto before = wait(a->calendar->hasPermissions());
        QVERIFY(before.success);
        QVERIFY(!before.data);

        const auto result = wait(a->calendar->requestPermissions());
        QVERIFY2(result.success, qPrintable(result.error));
        QCOMPARE(result.data, granted);
        // One prompt only: a wrong password does not lead to a second question.
        QCOMPARE(a->asked, 1);
        QCOMPARE(a->secrets.secrets.value(a->calendar->secretName()), granted ? *answer : QString());
        // value() gives an empty string for a missing key as well, so the count is needed to show
        // that nothing was stored after a refusal.
        QCOMPARE(a->secrets.secrets.size(), granted ? 1 : 0);
        const auto after = wait(a->calendar->hasPermissions());
        QVERIFY(after.success);
        QCOMPARE(after.data, granted);
        QCOMPARE(wait(a->calendar->retrieveCalendars()).success, granted);
    }

    // A store that cannot be read must not look like "no permission", so hasPermissions() reports
    // a failure. In the second half the password is right but cannot be kept, and the request
    // fails instead of claiming a grant.
    void aSecretStoreThatFailsIsAFailure()
    {
        auto a = account(m_server.baseUrl(), m_server.password(), false);
        a->secrets.answers = false;
        QVERIFY(!wait(a->calendar->hasPermissions()).success);
        a->secrets.answers = true;
        a->secrets.keeps = false;
        const auto request = wait(a->calendar->requestPermissions());
        QVERIFY(!request.success);
        QVERIFY(a->secrets.secrets.isEmpty());
    }

    void anUnreachableServerIsAFailureNotARefusal()
    {
        // The probe takes a free port and gives it up at the end of the block, which leaves a port
        // number where nothing should be listening.
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = probe.serverPort();
        }
        const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(closedPort);
        auto a = account(url, m_server.password(), false);
        const auto request = wait(a->calendar->requestPermissions());
        QVERIFY(!request.success);
        QVERIFY(a->secrets.secrets.isEmpty());
        // The failed request stored nothing, so the password is put in by hand to let the next
        // calls get as far as the network.
        a->secrets.secrets.insert(a->calendar->secretName(), m_server.password());
        QVERIFY(!wait(a->calendar->retrieveCalendars()).success);
        // The calendar lies under the account's own address, so the call is not turned down for
        // pointing elsewhere. The port number in the error shows that the message names the server
        // that was tried.
        const auto created = wait(a->calendar->createEvent(reminder(url + "cal/", QStringLiteral("x"))));
        QVERIFY(!created.success);
        QVERIFY2(created.error.contains(QString::number(closedPort)), qPrintable(created.error));
        // A network failure is no reason to forget the password.
        QCOMPARE(a->secrets.secrets.size(), 1);
    }

    void aRefusedStoredPasswordFailsAndIsForgotten()
    {
        auto a = account(m_server.baseUrl());
        // account() has stored the right password; this insert replaces it under the same name.
        a->secrets.secrets.insert(a->calendar->secretName(), m_wrongPassword);
        const auto result = wait(a->calendar->retrieveCalendars());
        QVERIFY(!result.success);
        QVERIFY2(result.error.contains(QLatin1String("password")), qPrintable(result.error));
        // A refused stored password ends in an error, not in a prompt. hasPermissions() then gives
        // false because the password was dropped from the store.
        QCOMPARE(a->asked, 0);
        const auto permission = wait(a->calendar->hasPermissions());
        QVERIFY(permission.success);
        QVERIFY(!permission.data);
    }

    // Creates two events, reads them back from the server without going through the calendar
    // class, then deletes them. It must run before anExistingEventIsNeverReplaced(), which leaves
    // an event in the same calendar and would break the exact list of resources below.
    void eventsAreWrittenReadBackAndDeleted()
    {
        auto a = account(m_server.baseUrl());
        const QString work = m_server.calendarUrl("work");
        // The semicolon has a meaning in iCalendar text and must be escaped there; libical undoes
        // the escaping when it reads, so the comparison is with the plain text.
        const QStringList descriptions{
            QStringLiteral("Don't forget to complete the Toolbox/Safety Meeting form for; Health Monitoring & "
                           "Emergency Drill"),
            QStringLiteral("Don't forget to complete the Toolbox/Safety Meeting form for; Check Hazard Register")};
        QStringList ids;
        for (const QString &description : descriptions) {
            const auto created = wait(a->calendar->createEvent(reminder(work, description)));
            QVERIFY2(created.success, qPrintable(created.error));
            ids << created.data;
        }
        QCOMPARE(ids.size(), 2);
        QVERIFY(ids[0] != ids[1]);

        // The resource name is the returned id plus .ics, and the same id must be the UID inside,
        // since deleteEvent() is later given nothing but the calendar and that id.
        for (int i = 0; i < ids.size(); ++i) {
            const auto stored = m_server.get(work + ids[i] + QStringLiteral(".ics"));
            QCOMPARE(stored.status, 200);
            Ical calendar(icalcomponent_new_from_string(stored.body.constData()));
            QVERIFY2(calendar, stored.body.constData());
            icalcomponent *event = icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT);
            QVERIFY(event);
            QCOMPARE(QString::fromUtf8(icalcomponent_get_uid(event)), ids[i]);
            QCOMPARE(QString::fromUtf8(icalcomponent_get_summary(event)), QStringLiteral("QVL reminder"));
            QCOMPARE(QString::fromUtf8(icalcomponent_get_description(event)), descriptions[i]);
            icalproperty *dtstart = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
            QVERIFY(dtstart);
            icalparameter *tzid = icalproperty_get_first_parameter(dtstart, ICAL_TZID_PARAMETER);
            QVERIFY(tzid);
            QCOMPARE(QByteArray(icalparameter_get_tzid(tzid)), QByteArray("Pacific/Auckland"));
            // No trailing Z: the start is written as local time, with the zone given by the TZID
            // parameter. The VTIMEZONE component checked next must carry the same name, or a
            // reader could not resolve it.
            QCOMPARE(QByteArray(icaltime_as_ical_string(icalproperty_get_dtstart(dtstart))),
                     QByteArray("20260302T080000"));
            icalcomponent *zone = icalcomponent_get_first_component(calendar.get(), ICAL_VTIMEZONE_COMPONENT);
            QVERIFY(zone);
            icalproperty *zoneId = icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY);
            QVERIFY(zoneId);
            QCOMPARE(QByteArray(icalproperty_get_tzid(zoneId)), QByteArray("Pacific/Auckland"));
        }
        QStringList held = m_server.resources(work);
        held.sort();
        // resources() gives paths, not full addresses, so only the path of the calendar is put in
        // front of the ids.
        QStringList expected{QUrl(work).path() + ids[0] + ".ics", QUrl(work).path() + ids[1] + ".ics"};
        expected.sort();
        QCOMPARE(held, expected);

        const auto deleted = wait(a->calendar->deleteEvent(work, ids[0]));
        QVERIFY2(deleted.success, qPrintable(deleted.error));
        QVERIFY(deleted.data);
        // The first event is gone and the second untouched, so the delete hit exactly one
        // resource.
        QCOMPARE(m_server.get(work + ids[0] + ".ics").status, 404);
        QCOMPARE(m_server.get(work + ids[1] + ".ics").status, 200);
        // Deleting an event that is already gone is reported as an error and not as success.
        const auto again = wait(a->calendar->deleteEvent(work, ids[0]));
        QVERIFY(!again.success);
        QVERIFY2(again.error.contains(QLatin1String("not found")), qPrintable(again.error));
        QVERIFY(wait(a->calendar->deleteEvent(work, ids[1])).success);
    }

    void anExistingEventIsNeverReplaced()
    {
        auto a = account(m_server.baseUrl());
        const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // A fixed id sends both events to the same resource, a clash that random ids would
        // practically never produce.
        a->calendar->setUidSource([uid] { return uid; });
        const QString work = m_server.calendarUrl("work");
        const auto first = wait(a->calendar->createEvent(reminder(work, QStringLiteral("first"))));
        QVERIFY2(first.success, qPrintable(first.error));
        QCOMPARE(first.data, uid);
        const QByteArray held = m_server.get(work + uid + ".ics").body;

        const auto second = wait(a->calendar->createEvent(reminder(work, QStringLiteral("second"))));
        QVERIFY(!second.success);
        // 412 is HTTP's Precondition Failed: the second write carried a condition, and the server
        // turned it down. Comparing the stored body afterwards shows that the first event is
        // unchanged.
        QVERIFY2(second.error.contains(QLatin1String("412")), qPrintable(second.error));
        QCOMPARE(m_server.get(work + uid + ".ics").body, held);
    }

    // No discovery has run on this account, so the refusal comes as the server's 403 and not from
    // a remembered read-only flag.
    void aReadOnlyCalendarRefusesEvents()
    {
        auto a = account(m_server.baseUrl());
        const QString shared = m_server.calendarUrl("shared-team");
        const auto created = wait(a->calendar->createEvent(reminder(shared, QStringLiteral("refused"))));
        QVERIFY(!created.success);
        QVERIFY2(created.error.contains(QLatin1String("403")), qPrintable(created.error));
        QVERIFY(m_server.resources(shared).isEmpty());
    }

    // The first row has an unacceptable account; in the other two the account is good and only the
    // calendar id points to a different host or port.
    void nothingIsSentOutsideTheAccountsSecureServer_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("calendarId");
        const QString plain = QStringLiteral("http://calendar.example.com/dav/");
        QTest::newRow("plain http elsewhere") << plain << plain + QStringLiteral("user/work/");
        QTest::newRow("calendar on another host")
            << m_server.baseUrl() << QStringLiteral("https://calendar.example.com/dav/user/work/");
        QTest::newRow("calendar on another port")
            << m_server.baseUrl() << QStringLiteral("http://127.0.0.1:9/user/work/");
    }

    void nothingIsSentOutsideTheAccountsSecureServer()
    {
        QFETCH(QString, url);
        QFETCH(QString, calendarId);
        // Declared before the account, so the proxy setting is still in place when the calendar is
        // destroyed.
        TrappingProxy proxy;
        QVERIFY(proxy.listener.isListening());
        auto a = account(url, m_server.password());
        // True for the first row only. Such an account must fail in every call, even with a
        // password in the store, and must not prompt for one.
        const bool insecureAccount = url != m_server.baseUrl();
        if (insecureAccount) {
            QVERIFY(!wait(a->calendar->hasPermissions()).success);
            QVERIFY(!wait(a->calendar->requestPermissions()).success);
            QVERIFY(!wait(a->calendar->retrieveCalendars()).success);
            QCOMPARE(a->asked, 0);
        }
        const auto created = wait(a->calendar->createEvent(reminder(calendarId, QStringLiteral("x"))));
        QVERIFY(!created.success);
        const auto deleted = wait(a->calendar->deleteEvent(calendarId, QStringLiteral("some-id")));
        QVERIFY(!deleted.success);
        // Each call above has been waited for, so a connection would already have arrived; a wait
        // of 0 only collects it and adds no delay.
        QVERIFY2(!proxy.listener.hasPendingConnections() && !proxy.listener.waitForNewConnection(0),
                 "a request was sent");
    }

    // Expected lines read href, name, resource types, components, privileges. A dash means that
    // the property is absent, while an empty field means it holds nothing; resource types have no
    // absent form.
    void multistatusIsReadByNamespace_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("other prefixes, absolute and relative hrefs")
            << QByteArray("<?xml version=\"1.0\"?>"
                          "<x:multistatus xmlns:x=\"DAV:\" xmlns:cal=\"urn:ietf:params:xml:ns:caldav\">"
                          "<x:response><x:href>https://dav.example.org/home/a%20b/</x:href><x:propstat><x:prop>"
                          "<x:resourcetype><x:collection/><cal:calendar/></x:resourcetype>"
                          "<x:displayname>A &amp; B</x:displayname>"
                          "<cal:supported-calendar-component-set><cal:comp name=\"VEVENT\"/>"
                          "</cal:supported-calendar-component-set>"
                          "<x:current-user-privilege-set><x:privilege><x:read/></x:privilege>"
                          "<x:privilege><x:bind/></x:privilege></x:current-user-privilege-set>"
                          "</x:prop><x:status>HTTP/1.1 200 OK</x:status></x:propstat></x:response>"
                          "<x:response><x:href>c/</x:href><x:propstat><x:prop><x:displayname>C</x:displayname>"
                          "</x:prop><x:status>HTTP/1.1 200 OK</x:status></x:propstat></x:response>"
                          "</x:multistatus>")
            << QStringList{"https://dav.example.org/home/a%20b/ | A & B | {DAV:}collection,{urn:ietf:params:xml:ns:"
                           "caldav}calendar | VEVENT | {DAV:}read,{DAV:}bind",
                           "https://dav.example.org/home/c/ | C |  | - | -"};
        // Two ways for a property not to count: the first displayname belongs to another
        // namespace, and the second sits in a propstat with status 404. Both the name and the
        // component set therefore come out as a dash.
        QTest::newRow("missing properties and foreign names do not count")
            << QByteArray("<multistatus xmlns=\"DAV:\" xmlns:o=\"urn:other\"><response><href>/home/d/</href>"
                          "<propstat><prop><o:displayname>not this</o:displayname><resourcetype/></prop>"
                          "<status>HTTP/1.1 200 OK</status></propstat>"
                          "<propstat><prop><displayname/>"
                          "<C:supported-calendar-component-set xmlns:C=\"urn:ietf:params:xml:ns:caldav\"/>"
                          "</prop><status>HTTP/1.1 404 Not Found</status></propstat></response></multistatus>")
            << QStringList{"https://dav.example.org/home/d/ | - |  | - | -"};
        QTest::newRow("not a multistatus") << QByteArray("<html><body>Sign in</body></html>") << QStringList{"error"};
        // XML that breaks off must give an error as a whole, not the responses read so far.
        QTest::newRow("cut short") << QByteArray("<multistatus xmlns=\"DAV:\"><response><href>/x</href>")
                                   << QStringList{"error"};
    }

    void multistatusIsReadByNamespace()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        // The second argument is the base for relative hrefs: c/ becomes /home/c/ on the same
        // host.
        const auto responses = dav::parseMultistatus(body, QUrl("https://dav.example.org/home/"));
        QStringList found;
        // The five texts go to arg() in one call, which fills all the markers in a single pass.
        // With chained calls, the %20 in an encoded address would itself be taken for a marker.
        if (!responses)
            found << QStringLiteral("error");
        else
            for (const dav::DavResponse &r : *responses)
                found << QStringLiteral("%1 | %2 | %3 | %4 | %5")
                             .arg(r.href.toString(QUrl::FullyEncoded), r.displayName.value_or(QStringLiteral("-")),
                                  r.resourceTypes.join(u','),
                                  r.calendarComponents ? r.calendarComponents->join(u',') : QStringLiteral("-"),
                                  r.privileges ? r.privileges->join(u',') : QStringLiteral("-"));
        QCOMPARE(found, expected);
    }

    // Last: everything the calls above said and logged.
    void passwordsNeverShow()
    {
        // Without any gathered errors the searches below would prove nothing. For the same reason
        // this test fails when it is run alone.
        QVERIFY(!m_errors.isEmpty());
        const QByteArray serverLog = m_server.log();
        for (const QString &secret : {m_server.password(), m_wrongPassword}) {
            // HTTP Basic sends the user name and password joined by a colon in base64, so the
            // password could also show in that form, which a search for the plain text would miss.
            const QByteArray basic = (m_server.username() + u':' + secret).toUtf8().toBase64();
            for (const QString &text : m_errors + capturedMessages) {
                QVERIFY2(!text.contains(secret), "a reason or log line holds a password");
                QVERIFY2(!text.contains(QString::fromLatin1(basic)), "a reason or log line holds a Basic header");
            }
            QVERIFY2(!serverLog.contains(secret.toUtf8()), "the server's log holds a password");
        }
    }

    // Puts the former handler back, so that messages after the tests no longer pass through
    // capture().
    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }
};

// Makes a QCoreApplication, which gives the network calls and wait() their event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestCalDavCalendar)
#include "tst_caldav_calendar.moc"

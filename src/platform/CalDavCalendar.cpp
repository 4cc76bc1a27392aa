/*
 * Talks to a CalDAV server to check access, list calendars, and add or delete single events. Each
 * calendar operation first checks that the address may be used, then gets the password, and sends
 * its HTTP requests through one shared routine; the outcome comes back as a CalendarResult. A
 * password enters the secret store once the server has accepted it, and leaves it when a later
 * request is answered with 401, so permission has to be asked for again. Calendar ids are whole
 * URLs and event ids are UIDs, from which an event's address is rebuilt.
 */
#include "CalDavCalendar.h"

#include "Config.h"
#include "DavMultistatus.h"
#include "ICalendarText.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUuid>

namespace platform {

namespace {

// Asked first when listing calendars, and also used alone by requestPermissions as a small request
// that shows whether the password works.
const QByteArray principalQuery = QByteArrayLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:current-user-principal/></d:prop></d:propfind>");

const QByteArray homeQuery = QByteArrayLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<d:propfind xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
    "<d:prop><c:calendar-home-set/></d:prop></d:propfind>");

// Asks for just the properties that the loop at the end of retrieveCalendars filters on or copies.
const QByteArray calendarsQuery = QByteArrayLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<d:propfind xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:prop>"
    "<d:resourcetype/><d:displayname/><c:supported-calendar-component-set/><d:current-user-privilege-set/>"
    "</d:prop></d:propfind>");

// Fills in the default port, so an https address without a port and one with :443 compare as equal
// and share one stored password.
int portOf(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

// For reasons: no user, no query, no fragment.
QString shown(const QUrl &url)
{
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

// PROPFIND normally answers 207, so the whole 2xx range counts. Status 0, meaning no HTTP answer,
// does not.
bool succeeded(int status)
{
    return status >= 200 && status < 300;
}

// Stands in for a missing calendar name. Empty parts are skipped, so /cal/work/ gives "work"; a
// bare / gives the host.
QString lastSegment(const QUrl &url)
{
    const QStringList segments = url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    return segments.isEmpty() ? url.host() : segments.last();
}

// One of the four privileges is enough. They are compared in the form {namespace}name, so the same
// word from another namespace does not match.
bool writable(const QStringList &privileges)
{
    for (const char *name : {"write", "write-content", "bind", "all"}) {
        if (privileges.contains(u'{' + dav::davNamespace + u'}' + QLatin1String(name)))
            return true;
    }
    return false;
}

// Creating and deleting both build the address here, so the same id must lead to the same
// resource. The id is percent-encoded to keep it one path segment: /cal/work with id a/b gives
// /cal/work/a%2Fb.ics. TolerantMode keeps that %2F, where DecodedMode would encode its percent
// sign again.
QUrl resourceUrl(QUrl calendar, const QString &eventId)
{
    QString path = calendar.path(QUrl::FullyEncoded);
    if (!path.endsWith(u'/'))
        path += u'/';
    path += QString::fromLatin1(QUrl::toPercentEncoding(eventId)) + QStringLiteral(".ics");
    calendar.setPath(path, QUrl::TolerantMode);
    calendar.setQuery(QString());
    calendar.setFragment(QString());
    return calendar;
}

} // namespace

// The secret store is held by reference and must outlive this object.
CalDavCalendar::CalDavCalendar(QUrl url, QString username, CredentialStore &secrets, PasswordPrompt askPassword)
    : m_url(std::move(url)), m_username(std::move(username)), m_secrets(secrets), m_askPassword(std::move(askPassword))
{
    // Credentials come from the secret store only, never from the address.
    m_url.setUserInfo(QString());
    if (m_url.path().isEmpty())
        m_url.setPath(QStringLiteral("/"));
}

// Defined here because destroying m_network needs the full QNetworkAccessManager type, which the
// header only declares.
CalDavCalendar::~CalDavCalendar() = default;

// The port is written even when the address has none: user u at host h over https gives
// caldav/u@h:443. The path is left out, so addresses on the same server share a password. Changing
// this format would leave stored passwords unfound.
QString CalDavCalendar::secretName() const
{
    return QStringLiteral("caldav/%1@%2:%3").arg(m_username, m_url.host()).arg(portOf(m_url));
}

// Setting an empty function brings back the random UUIDs, since createEvent tests for one before
// calling it.
void CalDavCalendar::setUidSource(std::function<QString()> source)
{
    m_uidSource = std::move(source);
}

// Gives the first reason why the configured account cannot be used, or nullopt when requests may
// go ahead. It is checked per call because the constructor has no way to report a bad address.
std::optional<QString> CalDavCalendar::refusal() const
{
    if (!m_url.isValid() || m_url.host().isEmpty())
        return QStringLiteral("The CalDAV address (calendar/caldav_url) is not a valid address");
    if (!ombrel::Config::isSecureOrLoopback(m_url.toString()))
        return QStringLiteral("Refusing to send the CalDAV password over plain http to %1; use https for "
                              "calendar/caldav_url (plain http is allowed only for this machine)")
            .arg(m_url.host());
    if (m_username.isEmpty())
        return QStringLiteral("No CalDAV user name is set (calendar/caldav_username)");
    return std::nullopt;
}

std::optional<QString> CalDavCalendar::refusalFor(const QUrl &target) const
{
    if (std::optional<QString> why = refusal())
        return why;
    // The password goes to the account's own server only, whatever an answer or a stored id points at.
    if (!target.isValid() || target.scheme() != m_url.scheme()
        || target.host().compare(m_url.host(), Qt::CaseInsensitive) != 0 || portOf(target) != portOf(m_url))
        return QStringLiteral("%1 is not on the CalDAV server %2")
            .arg(shown(target), shown(m_url.adjusted(QUrl::RemovePath)));
    return std::nullopt;
}

// Status 0 selects the network error, which send fills in only in that case. Addresses go through
// shown, so a query never reaches the message.
QString CalDavCalendar::describe(const QString &method, const Answer &answer) const
{
    if (answer.status == 0)
        return QStringLiteral("CalDAV %1 %2 failed: %3").arg(method, shown(answer.url), answer.networkError);
    return QStringLiteral("The CalDAV server answered %1 to %2 %3").arg(answer.status).arg(method, shown(answer.url));
}

// Does not check the target itself, so callers must have passed refusal or refusalFor first.
// Arguments are taken by value so that the coroutine owns them while it is suspended. HTTP and
// network errors are both returned in the Answer.
QCoro::Task<CalDavCalendar::Answer> CalDavCalendar::send(QByteArray method, QUrl target, QString password,
                                                         QByteArray body,
                                                         QList<std::pair<QByteArray, QByteArray>> headers)
{
    // Created on first use, and so in the thread that sends the first request, to which a
    // QNetworkAccessManager is then bound.
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(target);
    request.setTransferTimeout(requestTimeoutMs);
    // Keeps the rule of refusalFor during the exchange too: a redirect to another scheme, host or
    // port is not followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // Sent with the request rather than on a challenge, so a refused password ends in one 401.
    request.setRawHeader("Authorization", "Basic " + (m_username + u':' + password).toUtf8().toBase64());
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = m_network->sendCustomRequest(request, method, body);
    // The coroutine may resume from within the reply's own finished signal, so the reply is
    // deleted later by the event loop rather than at once.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
    co_await reply;
    Answer answer;
    answer.url = target;
    // Without an HTTP answer the attribute is an invalid QVariant, which toInt turns into 0.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (answer.status == 0) {
        // Nothing here aborts a reply by hand, so a cancelled operation means the transfer timeout
        // ran out: 30000 ms is reported as "no answer within 30 s".
        answer.networkError = reply->error() == QNetworkReply::OperationCanceledError
                                  ? QStringLiteral("no answer within %1 s").arg(requestTimeoutMs / 1000)
                                  : reply->errorString();
    }
    answer.body = reply->readAll();
    co_return answer;
}

// Depth 0 asks about the target alone, depth 1 also about its direct children.
QCoro::Task<CalDavCalendar::Answer> CalDavCalendar::propfind(QUrl target, int depth, QString password,
                                                             QByteArray body)
{
    QList<std::pair<QByteArray, QByteArray>> headers;
    headers.append({QByteArrayLiteral("Depth"), QByteArray::number(depth)});
    headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/xml; charset=utf-8")});
    Answer answer = co_await send(QByteArrayLiteral("PROPFIND"), target, password, body, headers);
    co_return answer;
}

// The failure text is written only when no password is found. The pointer must stay valid across
// the wait, which holds for callers that pass a local and await this at once.
QCoro::Task<std::optional<QString>> CalDavCalendar::storedPassword(QString *failure)
{
    std::optional<QString> password = co_await m_secrets.read(secretName());
    if (!password)
        *failure = QStringLiteral("No CalDAV password is stored for %1; the calendar has not been allowed yet")
                       .arg(m_username);
    co_return password;
}

// For a 401 to a request made with the stored password. Other error statuses leave the password in
// place. The returned reason mentions the removal only if it succeeded.
QCoro::Task<QString> CalDavCalendar::passwordRefused()
{
    // Forgotten, so that the next permission check asks the user again instead of failing for good.
    const bool removed = co_await m_secrets.remove(secretName());
    co_return QStringLiteral("The CalDAV server %1 refused the stored password for %2 (wrong password?)%3")
        .arg(shown(m_url.adjusted(QUrl::RemovePath)), m_username,
             removed ? QStringLiteral("; it was removed and will be asked for again") : QString());
}

// Asks the secret store and not the server, so a stored password counts as permission even if the
// server has since stopped accepting it; the next request then finds out.
QCoro::Task<CalendarResult<bool>> CalDavCalendar::hasPermissions()
{
    using Result = CalendarResult<bool>;
    if (std::optional<QString> why = refusal())
        co_return Result::failed(*why);
    const std::optional<QString> password = co_await m_secrets.read(secretName());
    if (password)
        co_return Result::ok(true);
    // A missing password can mean that none was given or that the store cannot be reached. Only
    // the first is an answer of "not allowed"; the second is a failure.
    const bool available = co_await m_secrets.available();
    if (!available)
        co_return Result::failed(QStringLiteral("The secret store is not available, so the CalDAV password "
                                                "cannot be read"));
    co_return Result::ok(false);
}

QCoro::Task<CalendarResult<bool>> CalDavCalendar::requestPermissions()
{
    using Result = CalendarResult<bool>;
    if (std::optional<QString> why = refusal())
        co_return Result::failed(*why);
    // Tested after refusal, so the user is not asked for a password that could not be sent anyway.
    if (!m_askPassword)
        co_return Result::failed(QStringLiteral("There is no way to ask for the CalDAV password"));
    const std::optional<QString> password = co_await m_askPassword();
    // No password from the prompt is a plain "not allowed", not an error.
    if (!password)
        co_return Result::ok(false);
    // The password is tried before it is stored, so one the server rejects never reaches the
    // secret store. 401 and 403 mean "not allowed"; other statuses outside 2xx are failures, as
    // they say nothing certain about the password.
    const Answer answer = co_await propfind(m_url, 0, *password, principalQuery);
    if (answer.status == 401 || answer.status == 403)
        co_return Result::ok(false);
    if (!succeeded(answer.status))
        co_return Result::failed(describe(QStringLiteral("PROPFIND"), answer));
    const bool stored = co_await m_secrets.write(secretName(), *password);
    if (!stored)
        co_return Result::failed(QStringLiteral("The CalDAV password could not be kept in the secret store"));
    co_return Result::ok(true);
}

// Finds the calendars in three steps: the configured address names the user's principal, the
// principal names the calendar home, and the home lists its calendars.
QCoro::Task<CalendarResult<QList<CalendarInfo>>> CalDavCalendar::retrieveCalendars()
{
    using Result = CalendarResult<QList<CalendarInfo>>;
    if (std::optional<QString> why = refusal())
        co_return Result::failed(*why);
    QString failure;
    const std::optional<QString> password = co_await storedPassword(&failure);
    if (!password)
        co_return Result::failed(failure);

    // Each step falls back to the address it asked when the server does not name the next one.
    QUrl principal = m_url;
    QUrl home;
    QList<dav::DavResponse> listed;
    // The order matches the step numbers used in the loop.
    const QByteArray *queries[] = {&principalQuery, &homeQuery, &calendarsQuery};
    QUrl target = m_url;
    for (int step = 0; step < 3; ++step) {
        // Checked in every round, because after the first one the target comes from the server's
        // answer and the password goes along with the request.
        if (std::optional<QString> why = refusalFor(target))
            co_return Result::failed(*why);
        // Only the last step needs depth 1, as the calendars are children of the home.
        const Answer answer = co_await propfind(target, step == 2 ? 1 : 0, *password, *queries[step]);
        if (answer.status == 401) {
            const QString refused = co_await passwordRefused();
            co_return Result::failed(refused);
        }
        if (!succeeded(answer.status))
            co_return Result::failed(describe(QStringLiteral("PROPFIND"), answer));
        QString parseError;
        const std::optional<QList<dav::DavResponse>> responses =
            dav::parseMultistatus(answer.body, target, &parseError);
        if (!responses)
            co_return Result::failed(QStringLiteral("The CalDAV server's answer to PROPFIND %1 could not be read: %2")
                                         .arg(shown(target), parseError));
        if (step == 0) {
            // The first response naming a principal wins. If none does, principal is still m_url,
            // so an address that points straight at a calendar home works too: it is then asked
            // all three times.
            for (const dav::DavResponse &r : *responses) {
                if (r.currentUserPrincipal) {
                    principal = *r.currentUserPrincipal;
                    break;
                }
            }
            target = principal;
        } else if (step == 1) {
            home = principal;
            for (const dav::DavResponse &r : *responses) {
                // Only the first home is followed when a server names several.
                if (!r.calendarHomeSet.isEmpty()) {
                    home = r.calendarHomeSet.first();
                    break;
                }
            }
            target = home;
        } else {
            listed = *responses;
        }
    }

    const QString calendarType = u'{' + dav::caldavNamespace + QStringLiteral("}calendar");
    QList<CalendarInfo> calendars;
    for (const dav::DavResponse &r : listed) {
        // A depth 1 answer also covers the home itself and may hold other kinds of collection;
        // these are left out.
        if (!r.resourceTypes.contains(calendarType))
            continue;
        // A missing or empty component set does not exclude a calendar. One that lists only VTODO,
        // for example, is skipped because it takes no events.
        if (r.calendarComponents && !r.calendarComponents->isEmpty()
            && !r.calendarComponents->contains(QLatin1String("VEVENT")))
            continue;
        CalendarInfo info;
        // Fully encoded, so that createEvent and deleteEvent can parse the id back into the same
        // URL.
        info.id = r.href.toString(QUrl::FullyEncoded);
        info.name = r.displayName && !r.displayName->isEmpty() ? *r.displayName : lastSegment(r.href);
        // A server that does not say is taken at its word when a write fails.
        info.readOnly = r.privileges && !writable(*r.privileges);
        calendars << info;
    }
    co_return Result::ok(calendars);
}

QCoro::Task<CalendarResult<QString>> CalDavCalendar::createEvent(CalendarEvent event)
{
    using Result = CalendarResult<QString>;
    if (event.calendarId.isEmpty())
        co_return Result::failed(QStringLiteral("No calendar was given for the event"));
    // The id comes from the caller and may be old or belong to another server, so it is checked
    // like an address sent by the server.
    const QUrl calendar(event.calendarId);
    if (std::optional<QString> why = refusalFor(calendar))
        co_return Result::failed(*why);
    QString failure;
    const std::optional<QString> password = co_await storedPassword(&failure);
    if (!password)
        co_return Result::failed(failure);

    // The same UID goes into the event and into its resource name, which is what lets deleteEvent
    // find the event from the id alone.
    const QString uid = m_uidSource ? m_uidSource() : QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray body = icalendar::eventObject(event, uid);
    // An empty result means the event could not be written, so nothing is sent.
    if (body.isEmpty())
        co_return Result::failed(QStringLiteral("The event could not be written as iCalendar"));
    QList<std::pair<QByteArray, QByteArray>> headers;
    headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/calendar; charset=utf-8")});
    // Never replaces an event that is already there.
    headers.append({QByteArrayLiteral("If-None-Match"), QByteArrayLiteral("*")});
    const Answer answer = co_await send(QByteArrayLiteral("PUT"), resourceUrl(calendar, uid), *password, body, headers);
    // If the name is already taken, the If-None-Match header makes the server answer 412, which
    // ends in the general failure below.
    if (answer.status == 201 || answer.status == 204)
        co_return Result::ok(uid);
    if (answer.status == 401) {
        const QString refused = co_await passwordRefused();
        co_return Result::failed(refused);
    }
    co_return Result::failed(describe(QStringLiteral("PUT"), answer));
}

// Reaches events stored as <uid>.ics in the given calendar, the naming that createEvent uses.
QCoro::Task<CalendarResult<bool>> CalDavCalendar::deleteEvent(QString calendarId, QString eventId)
{
    using Result = CalendarResult<bool>;
    if (calendarId.isEmpty() || eventId.isEmpty())
        co_return Result::failed(QStringLiteral("No calendar or event was given to delete"));
    const QUrl calendar(calendarId);
    if (std::optional<QString> why = refusalFor(calendar))
        co_return Result::failed(*why);
    QString failure;
    const std::optional<QString> password = co_await storedPassword(&failure);
    if (!password)
        co_return Result::failed(failure);

    const QList<std::pair<QByteArray, QByteArray>> noHeaders;
    const Answer answer =
        co_await send(QByteArrayLiteral("DELETE"), resourceUrl(calendar, eventId), *password, QByteArray(), noHeaders);
    if (answer.status == 200 || answer.status == 204)
        co_return Result::ok(true);
    // An event that is already gone is reported as a failure with its own reason, so callers can't
    // take it for a deletion made by this call.
    if (answer.status == 404)
        co_return Result::failed(QStringLiteral("The event %1 was not found in %2").arg(eventId, shown(calendar)));
    if (answer.status == 401) {
        const QString refused = co_await passwordRefused();
        co_return Result::failed(refused);
    }
    co_return Result::failed(describe(QStringLiteral("DELETE"), answer));
}

} // namespace platform

/*
 * Routes HTTP requests to the sign-in, sync, remote call, file and conversion handlers. listen()
 * starts the transport with two callbacks: checkHead() decides from the head alone, giving either
 * a refusal or the body size allowed, and handle() takes the complete request and answers it. Both
 * find the handler through routeOf(), so a new route needs a case in both switches. A successful
 * listen() also settles the server's own URL and the public one, which the remote calls are then
 * told.
 */
#include "SyncServer.h"

#include "RequestHelpers.h"

#include <QFile>
#include <QRegularExpression>
#include <malloc.h>

namespace qserver {

// The other members are built from m_settings, not from the moved-from parameter, so m_settings
// has to be declared before them in the class.
SyncServer::SyncServer(ServerStore &store, ServerSettings settings)
    : m_settings(std::move(settings)),
      m_auth(store, {m_settings.appKey, m_settings.hmacKey, m_settings.tokenLifetimeSeconds, m_settings.signIn}),
      m_sync(store, m_auth),
      m_calls(store, m_auth, {m_settings.filesDir, m_settings.publicUrl, m_settings.maxUploadBytes}),
      m_files(m_settings.filesDir),
      m_conversions(m_auth, {m_settings.maxConversions, m_settings.conversionSeconds, m_settings.openConversion})
{
}

SyncServer::~SyncServer() = default;

qint64 SyncServer::maxBodyBytes() const
{
    // Room for an upload grown by a third, as Base64 does, plus 1 MiB for the rest of the body.
    // The extra 4 covers the remainder lost by dividing first: 10 bytes give 3 * 4 + 4 = 16, just
    // what Base64 needs.
    return m_settings.maxUploadBytes / 3 * 4 + 4 + 1024 * 1024;
}

QString SyncServer::url() const
{
    return m_url;
}

bool SyncServer::listen(const QHostAddress &address, quint16 port, const QString &certFile, const QString &keyFile,
                        QString *error)
{
    // Stays empty for plain HTTP. Naming either file asks for TLS, so giving one without the other
    // fails below instead of quietly serving unencrypted.
    std::optional<HttpTransport::Tls> tls;
    if (!certFile.isEmpty() || !keyFile.isEmpty()) {
        QFile certIn(certFile);
        QFile keyIn(keyFile);
        if (!certIn.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the certificate file %1").arg(certFile);
            return false;
        }
        if (!keyIn.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the key file %1").arg(keyFile);
            return false;
        }
        tls = HttpTransport::Tls{certIn.readAll(), keyIn.readAll()};
        if (!tls->certificateChainPem.contains("-----BEGIN CERTIFICATE-----")) {
            *error = QStringLiteral("no certificate could be read from %1").arg(certFile);
            return false;
        }
        // The marker leaves out its beginning so that variants such as "RSA PRIVATE KEY" and "EC
        // PRIVATE KEY" match too.
        if (!tls->keyPem.contains("PRIVATE KEY-----")) {
            *error = QStringLiteral("no private key could be read from %1").arg(keyFile);
            return false;
        }
    }
    // The first two callbacks capture this, so the transport must not run longer than this object
    // lives.
    m_transport = new HttpTransport(
        m_settings.http, [this](const HttpRequest &r) { return checkHead(r); },
        [this](HttpRequest &&r, Respond respond) { handle(std::move(r), std::move(respond)); },
        [](const QByteArray &method, const QUrl &url, int status) { logRequest(method, url, status); }, &m_life);
    if (!m_transport->listen(address, port, tls, error)) {
        // Dropping the transport leaves nothing half started, and m_url and the public URL are
        // still untouched.
        delete m_transport;
        m_transport = nullptr;
        return false;
    }
    // An IPv6 address needs brackets in a URL, or its colons would run into the port: ::1 with
    // port 8080 becomes [::1]:8080.
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    // The port is asked of the transport, since the one passed in may be 0 to let the system
    // choose. Testing certFile alone is enough for the scheme: a key without a certificate has
    // already failed above.
    m_url = QStringLiteral("%1://%2:%3")
                .arg(certFile.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"), host)
                .arg(m_transport->port());
    if (m_settings.publicUrl.isEmpty())
        m_settings.publicUrl = m_url;
    while (m_settings.publicUrl.endsWith(u'/'))
        m_settings.publicUrl.chop(1);
    // m_calls was constructed before the port was known, so it has to be given the final URL here.
    m_calls.setPublicUrl(m_settings.publicUrl);
    return true;
}

namespace {

enum class Route { None, Login, Sync, SyncSince, Update, Rpc, File, Convert };

// Sets `argument` for SyncSince and File and leaves it alone otherwise. Paths match exactly, final
// slash included: "/ombrel/sync/42/" yields "42", while "/ombrel/sync/42" is no route.
Route routeOf(const QByteArray &method, const QString &path, QString *argument)
{
    static const QRegularExpression since(QStringLiteral("^/ombrel/sync/([^/]+)/$"));
    // HEAD is answered as GET would be, without the content.
    if (method == "GET" || method == "HEAD") {
        if (path == QLatin1String("/ombrel/login/"))
            return Route::Login;
        if (path == QLatin1String("/ombrel/sync/"))
            return Route::Sync;
        if (const auto m = since.match(path); m.hasMatch()) {
            *argument = m.captured(1);
            return Route::SyncSince;
        }
        if (path.startsWith(QLatin1String("/files/"))) {
            *argument = path.mid(7);
            return Route::File;
        }
    } else if (method == "POST") {
        if (path == QLatin1String("/ombrel/update"))
            return Route::Update;
        if (path == QLatin1String("/ombrel/remoteProcedureCall"))
            return Route::Rpc;
        if (path == QLatin1String("/forms/chromium/convert/html"))
            return Route::Convert;
    }
    return Route::None;
}

HttpResponse notFound()
{
    HttpResponse r;
    r.status = 404;
    r.contentType = "text/plain; charset=utf-8";
    r.body = "Not found";
    r.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
    return r;
}

} // namespace

// Before any body is read: the route, its body limit, and whether the sender
// may send a body at all (application key, signature present, a credential
// that is not already known to be wrong).
std::variant<HttpResponse, qint64> SyncServer::checkHead(const Request &request)
{
    QString argument;
    // Must be worked out just as in handle(), or a request could be admitted under one route's
    // rules and served by another.
    const Route route = routeOf(request.method, request.url().path(QUrl::FullyDecoded), &argument);
    switch (route) {
    case Route::None: return notFound();
    case Route::Login:
    case Route::Sync:
    case Route::SyncSince:
    // These routes take no body, so the limit is zero.
    case Route::File: return qint64(0);
    case Route::Update:
    case Route::Rpc: {
        if (auto refused = m_auth.checkKey(request))
            return toResponse(*refused);
        // The signature covers the body, which has not arrived yet, so its presence is all that
        // can be tested; SyncRoutes::update() has it checked later.
        if (!header(request, "X-Ombrel-Auth"))
            return toResponse(Reply::text("The request signature does not match its body", 403));
        // SyncRoutes::update() refuses this as well; doing it here spares the client sending the
        // body. Remote calls are exempt because they may sign in with a password.
        if (route == Route::Update && hasHeader(request, "Authorization"))
            return toResponse(
                Reply::text("Sign in first and send the auth token: the update call takes no password", 401));
        if (auto refused = m_auth.checkToken(request))
            return toResponse(*refused);
        return maxBodyBytes();
    }
    case Route::Convert: {
        if (m_settings.openConversion) {
            if (m_conversions.busy())
                return toResponse(m_conversions.conversionsBusy());
            return ConversionRunner::maxBodyBytes();
        }
        if (auto refused = m_auth.checkToken(request)) {
            HttpResponse r = toResponse(*refused);
            // The challenge invites the client to send a password, so it is left out when a token
            // was tried and refused.
            if (!hasHeader(request, "Ombrel-Auth-Token"))
                r.headers.append(qMakePair(QByteArray("WWW-Authenticate"), ConversionRunner::challenge()));
            return r;
        }
        // Asked after the token, so a caller without access gets the refusal rather than the busy
        // answer.
        if (m_conversions.busy())
            return toResponse(m_conversions.conversionsBusy());
        return ConversionRunner::maxBodyBytes();
    }
    }
    return notFound();
}

void SyncServer::handle(Request &&incoming, Respond respond)
{
    // Behind a trusted proxy, the client it names is who sign-ins are counted for.
    incoming.peer = clientAddress(incoming.peer, incoming.headers(), m_settings.trustedProxies);
    // Shared because the handlers below are passed on as callbacks: their copies keep the request
    // alive even if they run after this function has returned. It is const from here on, so the
    // peer had to be replaced first.
    auto request = std::make_shared<const Request>(std::move(incoming));
    const bool large = request->body().size() > 1024 * 1024;
    // A large body leaves freed pages behind; give them back to the system.
    Respond answer = large ? Respond([respond](HttpResponse r) {
        respond(std::move(r));
        malloc_trim(0);
    })
                           : respond;
    // Turns an exception from a handler into a 500 reply; the details go to the log and not to the
    // client. It holds its own reference to the request.
    auto guarded = [request](const std::function<Reply()> &work) {
        try {
            return work();
        } catch (const std::exception &e) {
            logProblem(QByteArray("request failed: ") + e.what());
        } catch (...) {
            logProblem("request failed");
        }
        return Reply::text("The server could not handle this request", 500);
    };

    QString argument;
    const Route route = routeOf(request->method, request->url().path(QUrl::FullyDecoded), &argument);
    switch (route) {
    case Route::None: answer(notFound()); return;
    case Route::Login:
        // The outer lambda copies what it needs because it may be kept; the inner one can use
        // references, as guarded() runs it at once.
        m_auth.withBasicChecked(*request, answer,
                                [=, this] { return guarded([&] { return m_auth.login(*request); }); });
        return;
    case Route::Sync:
        m_auth.withBasicChecked(*request, answer,
                                [=, this] { return guarded([&] { return m_sync.sync(*request, nullptr); }); });
        return;
    case Route::SyncSince:
        // &argument points at the lambda's own copy, not at the local variable above.
        m_auth.withBasicChecked(*request, answer,
                                [=, this] { return guarded([&] { return m_sync.sync(*request, &argument); }); });
        return;
    // Needs no password check beforehand, since update() refuses any request with an Authorization
    // header.
    case Route::Update: answer(toResponse(guarded([&] { return m_sync.update(*request); }))); return;
    case Route::Rpc:
        m_auth.withBasicChecked(*request, answer,
                                [=, this] { return guarded([&] { return m_calls.remoteProcedureCall(*request); }); });
        return;
    case Route::File:
        answer(toResponse(guarded([&] { return m_files.file(argument, header(*request, "Range")); })));
        return;
    // Gets `answer` itself and responds on its own, so it runs outside guarded().
    case Route::Convert: m_conversions.convert(*request, answer); return;
    }
}

} // namespace qserver

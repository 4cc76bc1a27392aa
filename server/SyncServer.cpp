#include "SyncServer.h"

#include "ByteRange.h"
#include "Crypto.h"
#include "Multipart.h"
#include "PrivateFiles.h"
#include "Utf8.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>
#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qserver {

namespace {

const QByteArray refusedCredentials = "That username / password isn't recognised";
constexpr const char *codeAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
constexpr qsizetype maxHtmlBytes = 8 * 1024 * 1024;
constexpr qsizetype maxPdfBytes = 64 * 1024 * 1024;
constexpr const char *idAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The request line only, never headers or bodies; outside text is made printable.
void logRequest(const QByteArray &method, const QUrl &url, int status)
{
    QByteArray path = url.path(QUrl::FullyEncoded).toUtf8().left(200);
    for (char &c : path) {
        if (c < 33 || c > 126)
            c = '?';
    }
    const QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8() + ' '
                            + method.left(16) + ' ' + path + ' ' + QByteArray::number(status) + '\n';
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
}

void logProblem(const QByteArray &what)
{
    std::fputs(("error: " + what + '\n').constData(), stderr);
    std::fflush(stderr);
}

// One header, matched ignoring case; none when absent or given more than once.
std::optional<QByteArray> header(const HttpRequest &request, QByteArrayView name)
{
    std::optional<QByteArray> found;
    for (const auto &[key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (found)
            return std::nullopt;
        found = value.trimmed();
    }
    return found;
}

bool hasHeader(const HttpRequest &request, QByteArrayView name)
{
    for (const auto &[key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString jsonText(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return ombrel::utf8Text(it->get_ref<const std::string &>());
}

QByteArray mimeTypeFor(const QString &extension)
{
    static const QHash<QString, QByteArray> types{
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"bmp", "image/bmp"},
        {"webp", "image/webp"},
        {"heic", "image/heic"},
        {"pdf", "application/pdf"},
        {"txt", "text/plain; charset=utf-8"},
        {"log", "text/plain; charset=utf-8"},
        {"csv", "text/csv; charset=utf-8"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xls", "application/vnd.ms-excel"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"zip", "application/zip"},
        {"webm", "video/webm"},
    };
    // Anything else (HTML and SVG included) is served as opaque bytes, never rendered.
    return types.value(extension, "application/octet-stream");
}

} // namespace

SyncServer::Reply SyncServer::Reply::json(const Json &value, int status)
{
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return {status, "application/json; charset=utf-8", QByteArray(text.data(), qsizetype(text.size())), {}};
}

SyncServer::Reply SyncServer::Reply::text(const QByteArray &text, int status)
{
    return {status, "text/plain; charset=utf-8", text, {}};
}

SyncServer::Reply SyncServer::Reply::rpcError(const QString &message, int status)
{
    Json body = Json::object();
    body["status"] = "error";
    body["message"] = message.toStdString();
    return json(body, status);
}

SyncServer::SyncServer(ServerStore &store, ServerSettings settings)
    : m_store(store), m_settings(std::move(settings)), m_throttle(m_settings.signIn)
{
    // One hash at a time: each takes 64 MiB, and sign-ins are rare beside syncs.
    m_hashing.setMaxThreadCount(1);
}

SyncServer::~SyncServer() = default;

qint64 SyncServer::maxBodyBytes() const
{
    return m_settings.maxUploadBytes / 3 * 4 + 4 + 1024 * 1024;
}

QString SyncServer::url() const
{
    return m_url;
}

bool SyncServer::listen(const QHostAddress &address, quint16 port, const QString &certFile, const QString &keyFile,
                        QString *error)
{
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
        if (!tls->keyPem.contains("PRIVATE KEY-----")) {
            *error = QStringLiteral("no private key could be read from %1").arg(keyFile);
            return false;
        }
    }
    m_transport = new HttpTransport(
        m_settings.http, [this](const HttpRequest &r) { return checkHead(r); },
        [this](HttpRequest &&r, Respond respond) { handle(std::move(r), std::move(respond)); },
        [](const QByteArray &method, const QUrl &url, int status) { logRequest(method, url, status); }, &m_life);
    if (!m_transport->listen(address, port, tls, error)) {
        delete m_transport;
        m_transport = nullptr;
        return false;
    }
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    m_url = QStringLiteral("%1://%2:%3")
                .arg(certFile.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"), host)
                .arg(m_transport->port());
    if (m_settings.publicUrl.isEmpty())
        m_settings.publicUrl = m_url;
    while (m_settings.publicUrl.endsWith(u'/'))
        m_settings.publicUrl.chop(1);
    return true;
}

HttpResponse SyncServer::toResponse(const Reply &reply)
{
    HttpResponse response;
    response.status = reply.status;
    response.contentType = reply.mimeType;
    response.body = reply.body;
    response.headers = reply.headers;
    response.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
    response.headers.append(qMakePair(QByteArray("X-Content-Type-Options"), QByteArray("nosniff")));
    return response;
}

namespace {

enum class Route { None, Login, Sync, SyncSince, Update, Rpc, File, Convert };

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

constexpr int maxQueuedHashes = 32;
// How long a request's answer is kept for a repeat of it.
constexpr qint64 idempotencyKeepMs = 24 * 3600 * 1000;
const QByteArray conversionChallenge = "Basic realm=\"Quillon conversion\", charset=\"UTF-8\"";

} // namespace

// Before any body is read: the route, its body limit, and whether the sender
// may send a body at all (application key, signature present, a credential
// that is not already known to be wrong).
std::variant<HttpResponse, qint64> SyncServer::checkHead(const Request &request)
{
    QString argument;
    const Route route = routeOf(request.method, request.url().path(QUrl::FullyDecoded), &argument);
    switch (route) {
    case Route::None: return notFound();
    case Route::Login:
    case Route::Sync:
    case Route::SyncSince:
    case Route::File: return qint64(0);
    case Route::Update:
    case Route::Rpc: {
        if (auto refused = checkKey(request))
            return toResponse(*refused);
        if (!header(request, "X-Ombrel-Auth"))
            return toResponse(Reply::text("The request signature does not match its body", 403));
        if (route == Route::Update && hasHeader(request, "Authorization"))
            return toResponse(
                Reply::text("Sign in first and send the auth token: the update call takes no password", 401));
        if (auto refused = checkToken(request))
            return toResponse(*refused);
        return maxBodyBytes();
    }
    case Route::Convert: {
        if (m_settings.openConversion) {
            if (m_conversions >= m_settings.maxConversions)
                return toResponse(conversionsBusy());
            return maxHtmlBytes + 64 * 1024;
        }
        if (auto refused = checkToken(request)) {
            HttpResponse r = toResponse(*refused);
            if (!hasHeader(request, "Ombrel-Auth-Token"))
                r.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray(conversionChallenge)));
            return r;
        }
        if (m_conversions >= m_settings.maxConversions)
            return toResponse(conversionsBusy());
        return maxHtmlBytes + 64 * 1024;
    }
    }
    return notFound();
}

// A credential is required; a token is checked here, a password only once
// the body is in (it costs a hash).
std::optional<SyncServer::Reply> SyncServer::checkToken(const Request &request)
{
    if (hasHeader(request, "Ombrel-Auth-Token")) {
        AuthResult auth = authenticate(request);
        if (auto *refused = std::get_if<Reply>(&auth))
            return *refused;
        return std::nullopt;
    }
    if (hasHeader(request, "Authorization"))
        return std::nullopt;
    return Reply::text("Authentication required", 401);
}

void SyncServer::handle(Request &&incoming, Respond respond)
{
    // Behind a trusted proxy, the client it names is who sign-ins are counted for.
    incoming.peer = clientAddress(incoming.peer, incoming.headers(), m_settings.trustedProxies);
    auto request = std::make_shared<const Request>(std::move(incoming));
    const bool large = request->body().size() > 1024 * 1024;
    // A large body leaves freed pages behind; give them back to the system.
    Respond answer = large ? Respond([respond](HttpResponse r) {
        respond(std::move(r));
        malloc_trim(0);
    })
                           : respond;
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
        withBasicChecked(*request, answer, [=, this] { return guarded([&] { return login(*request); }); });
        return;
    case Route::Sync:
        withBasicChecked(*request, answer, [=, this] { return guarded([&] { return sync(*request, nullptr); }); });
        return;
    case Route::SyncSince:
        withBasicChecked(*request, answer,
                         [=, this] { return guarded([&] { return sync(*request, &argument); }); });
        return;
    case Route::Update: answer(toResponse(guarded([&] { return update(*request); }))); return;
    case Route::Rpc:
        withBasicChecked(*request, answer,
                         [=, this] { return guarded([&] { return remoteProcedureCall(*request); }); });
        return;
    case Route::File:
        answer(toResponse(guarded([&] { return file(argument, header(*request, "Range")); })));
        return;
    case Route::Convert: convert(*request, answer); return;
    }
}

void SyncServer::withBasicChecked(const Request &request, Respond respond, std::function<Reply()> then)
{
    // A token, when sent, is what counts; Basic is looked at only without one.
    const std::optional<QByteArray> basic =
        hasHeader(request, "Ombrel-Auth-Token") ? std::nullopt : header(request, "Authorization");
    // Unsigned requests never cost a hash.
    if (!basic || checkSignature(request)) {
        respond(toResponse(then()));
        return;
    }
    verifyBasic(request, *basic, respond, [this, respond, then](std::optional<Account> verdict, qint64 delay) {
        m_basicVerdict = std::move(verdict);
        const HttpResponse response = toResponse(then());
        m_basicVerdict.reset();
        answerAfter(delay, respond, response);
    });
}

void SyncServer::answerAfter(qint64 delayMs, const Respond &respond, const HttpResponse &response)
{
    if (delayMs > 0)
        QTimer::singleShot(delayMs, &m_life, [respond, response] { respond(response); });
    else
        respond(response);
}

void SyncServer::verifyBasic(const Request &request, const QByteArray &basic, const Respond &respond,
                             std::function<void(std::optional<Account>, qint64)> done)
{
    // Parsed here only to know whom to count.
    QString email;
    QByteArray password;
    bool wellFormed = false;
    if (basic.size() <= 4096 && basic.left(6).toLower().startsWith("basic ")) {
        const auto decoded =
            QByteArray::fromBase64Encoding(basic.mid(6).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        const qsizetype colon = decoded ? decoded.decoded.indexOf(':') : -1;
        if (colon > 0) {
            email = QString::fromUtf8(decoded.decoded.left(colon));
            password = decoded.decoded.mid(colon + 1);
            wellFormed = true;
        }
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (const qint64 wait = m_throttle.lockedFor(email, request.peer, now); wait > 0) {
        Reply r = Reply::text("Too many failed sign-ins; try again later", 429);
        r.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray(QByteArray::number((wait + 999) / 1000))));
        respond(toResponse(r));
        return;
    }
    if (m_hashing.activeThreadCount() + m_pendingHashes >= maxQueuedHashes) {
        Reply r = Reply::text("The server is busy signing others in; try again shortly", 503);
        r.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("2")));
        respond(toResponse(r));
        return;
    }

    m_throttle.begin(email, request.peer, now);
    const std::optional<Account> account = wellFormed ? m_store.accountByEmail(email) : std::nullopt;
    const QString hash = account ? account->passwordHash : QString();
    QPointer<QObject> life(&m_life);
    const QHostAddress peer = request.peer;
    auto finish = [this, life, account, email, peer, done](bool verified) {
        if (!life)
            return;
        --m_pendingHashes;
        std::optional<Account> verdict = verified ? account : std::nullopt;
        qint64 delay = 0;
        if (verdict)
            m_throttle.succeeded(email, peer);
        else
            delay = m_throttle.failed(email, peer, QDateTime::currentMSecsSinceEpoch());
        done(std::move(verdict), delay);
    };
    ++m_pendingHashes;
    m_hashing.start([life, hash, password, known = account.has_value(), finish]() {
        // This thread only hashes: let syncs on the event loop go first.
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
        bool verified = false;
        if (known)
            verified = crypto::verifyPassword(hash, password);
        else
            crypto::verifyAgainstDummy(password); // as slow as a real check
        if (life)
            QMetaObject::invokeMethod(life.data(), [finish, verified] { finish(verified); }, Qt::QueuedConnection);
    });
}

std::optional<SyncServer::Reply> SyncServer::checkKey(const Request &request) const
{
    const std::optional<QByteArray> key = header(request, "X-Ombrel-Key");
    if (!key || !crypto::equalConstantTime(*key, m_settings.appKey))
        return Reply::text("Unknown application key", 403);
    return std::nullopt;
}

std::optional<SyncServer::Reply> SyncServer::checkSignature(const Request &request) const
{
    if (auto refused = checkKey(request))
        return refused;
    const std::optional<QByteArray> signature = header(request, "X-Ombrel-Auth");
    const QByteArray expected = crypto::hmacSha1Hex(m_settings.hmacKey, request.body());
    // Exactly as the application writes it: lowercase hexadecimal.
    if (!signature || !crypto::equalConstantTime(*signature, expected))
        return Reply::text("The request signature does not match its body", 403);
    return std::nullopt;
}

std::optional<Account> SyncServer::checkBasic(const QByteArray &headerValue)
{
    if (m_basicVerdict)
        return *m_basicVerdict;
    if (headerValue.size() > 4096 || !headerValue.left(6).toLower().startsWith("basic "))
        return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(headerValue.mid(6).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const qsizetype colon = decoded.decoded.indexOf(':');
    if (colon <= 0)
        return std::nullopt;
    const QString email = QString::fromUtf8(decoded.decoded.left(colon));
    const QByteArray password = decoded.decoded.mid(colon + 1);
    const std::optional<Account> account = m_store.accountByEmail(email);
    if (!account) {
        crypto::verifyAgainstDummy(password);
        return std::nullopt;
    }
    if (!crypto::verifyPassword(account->passwordHash, password))
        return std::nullopt;
    return account;
}

QByteArray SyncServer::issueToken(const Account &account)
{
    const QByteArray token = (account.require2fa ? QByteArray("2fa_") : QByteArray()) + crypto::randomHex(32);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_store.dropTokensExpiredBefore(now - 24 * 3600 * 1000);
    m_store.addToken(account.id, crypto::tokenDigest(token), now + m_settings.tokenLifetimeSeconds * 1000,
                     account.require2fa);
    return token;
}

SyncServer::Reply SyncServer::secondFactorRequired(const QByteArray &token) const
{
    Json body = Json::object();
    body["status"] = "error";
    body["message"] = "A second authentication factor is required";
    body["AuthToken"] = token.toStdString();
    return Reply::json(body, 401);
}

SyncServer::AuthResult SyncServer::authenticate(const Request &request)
{
    if (hasHeader(request, "Ombrel-Auth-Token")) {
        const std::optional<QByteArray> token = header(request, "Ombrel-Auth-Token");
        if (!token || token->isEmpty() || token->size() > 128)
            return Reply::text("Unknown auth token", 401);
        const std::optional<TokenInfo> info = m_store.token(crypto::tokenDigest(*token));
        if (!info)
            return Reply::text("Unknown auth token", 401);
        if (info->revoked)
            return Reply::text("The auth token has been revoked", 401);
        if (QDateTime::currentMSecsSinceEpoch() >= info->expiresMs)
            return Reply::text("The auth token has expired", 401);
        if (info->secondFactorPending)
            return secondFactorRequired(*token);
        std::optional<Account> account = m_store.accountById(info->accountId);
        if (!account)
            return Reply::text("Unknown auth token", 401);
        return *account;
    }
    if (hasHeader(request, "Authorization")) {
        const std::optional<QByteArray> basic = header(request, "Authorization");
        const std::optional<Account> account = basic ? checkBasic(*basic) : std::nullopt;
        if (!account)
            return Reply::text(refusedCredentials, 401);
        // A password alone never passes a second factor.
        if (account->require2fa)
            return secondFactorRequired(issueToken(*account));
        return *account;
    }
    return Reply::text("Authentication required", 401);
}

SyncServer::Reply SyncServer::login(const Request &request)
{
    if (auto refused = checkSignature(request))
        return *refused;
    const std::optional<QByteArray> basic = header(request, "Authorization");
    const std::optional<Account> account = basic ? checkBasic(*basic) : std::nullopt;
    if (!account)
        return Reply::text(refusedCredentials, 401);
    Json body = Json::object();
    body["status"] = "ok";
    body["MemberID"] = account->memberId.toStdString();
    body["AuthToken"] = issueToken(*account).toStdString();
    return Reply::json(body);
}

SyncServer::Reply SyncServer::sync(const Request &request, const QString *since)
{
    if (auto refused = checkSignature(request))
        return *refused;
    AuthResult auth = authenticate(request);
    if (auto *refused = std::get_if<Reply>(&auth))
        return *refused;
    const Account &account = std::get<Account>(auth);

    qint64 from = 0;
    if (since) {
        const std::optional<qint64> asked = WireFormat::versionNumber(*since);
        if (!asked)
            return Reply::text("The database version must be a whole number", 400);
        from = *asked;
    }
    // Read the version before the records: a change committed in between is
    // then sent twice rather than never.
    const qint64 version = m_store.accountById(account.id)->databaseVersion;
    // A device ahead of the server (the server's data was replaced) gets everything.
    if (from > version)
        from = 0;
    const std::vector<StoredRecord> records = m_store.recordsSince(account.id, from);
    Reply reply;
    reply.body = WireFormat::build(version, records,
                                   [&](const QString &className) { return m_store.schema(account.id, className); });
    return reply;
}

SyncServer::Reply SyncServer::update(const Request &request)
{
    if (auto refused = checkSignature(request))
        return *refused;
    // Changes are accepted only from a signed-in device, never on a password alone.
    if (hasHeader(request, "Authorization"))
        return Reply::text("Sign in first and send the auth token: the update call takes no password", 401);
    AuthResult auth = authenticate(request);
    if (auto *refused = std::get_if<Reply>(&auth))
        return *refused;
    const Account &account = std::get<Account>(auth);

    return once(request, account, [&] {
        IncomingDataSet dataSet;
        try {
            dataSet = WireFormat::parse(request.body());
        } catch (const BadDataSet &e) {
            return Reply::text(QByteArray("The data set was refused: ") + e.what(), 400);
        }
        const qint64 version = m_store.apply(account.id, dataSet);
        Json body = Json::object();
        body["status"] = "ok";
        body["databaseVersion"] = std::to_string(version);
        return Reply::json(body);
    });
}

SyncServer::Reply SyncServer::remoteProcedureCall(const Request &request)
{
    if (auto refused = checkSignature(request))
        return *refused;
    AuthResult auth = authenticate(request);
    if (auto *refused = std::get_if<Reply>(&auth))
        return *refused;
    return once(request, std::get<Account>(auth), [&] { return call(std::get<Account>(auth), request); });
}

SyncServer::Reply SyncServer::call(const Account &account, const Request &request)
{
    const std::optional<Json> call = WireFormat::parseJson(request.body());
    if (!call || !call->is_object())
        return Reply::rpcError(QStringLiteral("The call is not a JSON object"), 400);
    const QString method = jsonText(*call, "method");
    Json data = Json::object();
    if (const auto it = call->find("data"); it != call->end()) {
        if (!it->is_object())
            return Reply::rpcError(QStringLiteral("The call's data is not an object"), 400);
        data = *it;
    }
    if (method == QLatin1String("get_sharing_code"))
        return getSharingCode(account, data);
    if (method == QLatin1String("redeem_sharing_code"))
        return redeemSharingCode(account, data);
    if (method == QLatin1String("upload_image"))
        return upload(account, data, UploadKind::Image);
    if (method == QLatin1String("upload_file"))
        return upload(account, data, UploadKind::File);
    if (method == QLatin1String("upload_log_file"))
        return upload(account, data, UploadKind::Log);
    if (method == QLatin1String("get_file"))
        return getFile(account, data);
    return Reply::rpcError(QStringLiteral("Unknown method"), 400);
}

SyncServer::Reply SyncServer::once(const Request &request, const Account &account, const std::function<Reply()> &act)
{
    if (!hasHeader(request, "Idempotency-Key"))
        return act();
    // A Structured Field string: printable ASCII in double quotes, \\ and \" escaped.
    const std::optional<QByteArray> field = header(request, "Idempotency-Key");
    QByteArray key;
    bool wellFormed = field && field->size() >= 3 && field->startsWith('"') && field->endsWith('"');
    for (qsizetype i = 1; wellFormed && i < field->size() - 1; ++i) {
        char c = field->at(i);
        if (c == '\\') {
            c = i + 1 < field->size() - 1 ? field->at(++i) : '\0';
            wellFormed = c == '\\' || c == '"';
        } else {
            wellFormed = c >= 0x20 && c <= 0x7e && c != '"';
        }
        key += c;
    }
    if (!wellFormed || key.size() > 255)
        return Reply::text("The Idempotency-Key must be one quoted string of 1 to 255 printable characters", 400);

    // The key names one request: the same key on another request is a client's mistake, never a replay.
    QCryptographicHash digest(QCryptographicHash::Sha256);
    digest.addData(request.method + ' ' + request.url().path(QUrl::FullyEncoded).toUtf8() + '\n');
    digest.addData(request.body());
    const QByteArray fingerprint = digest.result().toHex();

    const QString keyText = QString::fromLatin1(key);
    if (const std::optional<StoredAnswer> earlier = m_store.storedAnswer(account.id, keyText)) {
        if (earlier->fingerprint != fingerprint)
            return Reply::text("This Idempotency-Key was used for another request", 422);
        return {earlier->status, earlier->contentType, earlier->body, {}};
    }
    Reply reply = act();
    // A failure of the server's own is no answer to keep: a repeat may try again.
    if (reply.status < 500)
        m_store.rememberAnswer(account.id, keyText, {fingerprint, reply.status, reply.mimeType, reply.body},
                               idempotencyKeepMs);
    return reply;
}

static SyncServer::Reply success(const Json &result)
{
    Json body = Json::object();
    body["status"] = "success";
    body["result"] = result;
    return SyncServer::Reply::json(body);
}

SyncServer::Reply SyncServer::getSharingCode(const Account &account, const Json &data)
{
    const QString id = jsonText(data, "SubmissionID");
    if (id.isEmpty())
        return Reply::rpcError(QStringLiteral("No SubmissionID was given"));
    const std::optional<StoredRecord> submission =
        m_store.record(account.id, QStringLiteral("QVLFormSubmission"), id);
    if (!submission || submission->state == QLatin1String("DELETED"))
        return Reply::rpcError(QStringLiteral("No such submission in this account"));
    for (int attempt = 0; attempt < 8; ++attempt) {
        SharingCode code;
        code.code = crypto::randomText(8, codeAlphabet);
        code.accountId = account.id;
        code.className = submission->className;
        code.recordId = submission->id;
        if (m_store.addSharingCode(code)) {
            Json result = Json::object();
            result["sharingCode"] = code.code.toStdString();
            return success(result);
        }
    }
    return Reply::rpcError(QStringLiteral("No free sharing code was found"), 500);
}

SyncServer::Reply SyncServer::redeemSharingCode(const Account &account, const Json &data)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Z0-9]{4,16}$"));
    const QString code = jsonText(data, "SharingCode").trimmed().toUpper();
    if (!shape.match(code).hasMatch())
        return Reply::rpcError(QStringLiteral("That sharing code is not valid or has already been used"));
    const QString newId = crypto::randomText(20, idAlphabet);
    try {
        m_store.redeemSharingCode(code, account.id, newId);
    } catch (const std::invalid_argument &refused) {
        return Reply::rpcError(QString::fromUtf8(refused.what()));
    }
    Json result = Json::object();
    result["SubmissionID"] = newId.toStdString();
    return success(result);
}

SyncServer::Reply SyncServer::upload(const Account &account, const Json &data, UploadKind kind)
{
    const bool image = kind == UploadKind::Image;
    const QString extension = jsonText(data, image ? "image_ext" : "file_ext");
    static const QRegularExpression extensionShape(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    if (!extensionShape.match(extension).hasMatch())
        return Reply::rpcError(QStringLiteral("The file extension must be 1 to 8 letters or digits"));
    const auto payload = data.find(image ? "image_data" : "file_data");
    if (payload == data.end() || !payload->is_string())
        return Reply::rpcError(QStringLiteral("No file data was given"));
    const std::string &encoded = payload->get_ref<const std::string &>();
    const auto bytes = QByteArray::fromBase64Encoding(QByteArray::fromRawData(encoded.data(), qsizetype(encoded.size())),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return Reply::rpcError(QStringLiteral("The file data is not valid Base64"));
    if (bytes.decoded.size() > m_settings.maxUploadBytes)
        return Reply::rpcError(
            QStringLiteral("The file is larger than the server accepts (%1 bytes)").arg(m_settings.maxUploadBytes));

    // The stored name is ours alone: nothing the client sends reaches the path.
    const QString name = QString::fromLatin1(crypto::randomHex(16)) + u'.' + extension.toLower();
    QDir folder(m_settings.filesDir);
    if (kind == UploadKind::Log)
        folder.setPath(folder.filePath(QStringLiteral("logs")));
    if (!PrivateFiles::makeFolder(folder.path()))
        throw std::runtime_error("cannot create the upload folder");
    QSaveFile out(folder.filePath(name));
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(PrivateFiles::fileMode)
        || out.write(bytes.decoded) != bytes.decoded.size() || !out.commit())
        throw std::runtime_error("cannot write an uploaded file");

    const QString id = QString::fromLatin1(crypto::randomHex(8));
    const QString kindName = image ? QStringLiteral("image") : kind == UploadKind::File ? QStringLiteral("file")
                                                                                         : QStringLiteral("log");
    m_store.addUpload(id, account.id, kindName, name, bytes.decoded.size(), jsonText(data, "message").left(4000));

    return success(kind == UploadKind::Log ? Json::object() : uploadResult(image, id, name));
}

Json SyncServer::uploadResult(bool image, const QString &id, const QString &name) const
{
    Json result = Json::object();
    result[image ? "image_url" : "file_url"] = (m_settings.publicUrl + QStringLiteral("/files/") + name).toStdString();
    result["ID"] = id.toStdString();
    result["Filename"] = name.toStdString();
    return result;
}

SyncServer::Reply SyncServer::getFile(const Account &account, const Json &data)
{
    const QString id = jsonText(data, "ID");
    const std::optional<Upload> found = id.isEmpty() ? std::nullopt : m_store.upload(account.id, id);
    // One answer for unknown IDs and other accounts' alike: IDs cannot be probed.
    // Log uploads are read by the operators only.
    if (!found || found->kind == QLatin1String("log"))
        return Reply::rpcError(QStringLiteral("No such file in this account"));
    return success(uploadResult(found->kind == QLatin1String("image"), id, found->fileName));
}

SyncServer::Reply SyncServer::file(const QString &name, const std::optional<QByteArray> &rangeHeader) const
{
    static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{32}\\.[a-z0-9]{1,8}$"));
    if (!shape.match(name).hasMatch())
        return Reply::text("Not found", 404);
    QFile in(QDir(m_settings.filesDir).filePath(name));
    if (!QFileInfo(in).isFile() || !in.open(QIODevice::ReadOnly))
        return Reply::text("Not found", 404);
    const QByteArray all = in.readAll();
    const QByteArray type = mimeTypeFor(name.section(u'.', -1));
    const qint64 size = all.size();
    const ByteRange range = byteRange(rangeHeader, size);
    if (range.kind == ByteRange::Kind::Whole)
        return {200, type, all, {{"Accept-Ranges", "bytes"}}};
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
        Reply r = Reply::text("Range not satisfiable", 416);
        r.headers.append({"Content-Range", "bytes */" + QByteArray::number(size)});
        return r;
    }
    const qint64 first = range.first;
    const qint64 last = range.last;
    return {206, type, all.mid(first, last - first + 1),
            {{"Accept-Ranges", "bytes"},
             {"Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
                                   + QByteArray::number(size)}}};
}

// Qt's layout recurses on nesting and can exhaust the stack or run for minutes
// on hostile HTML: the conversion runs in a child process of this binary with
// CPU and wall-clock limits, so a failure costs one request, never the server.
void SyncServer::convertInChild(const QByteArray &html, Respond respond)
{
    if (html.size() > maxHtmlBytes) {
        respond(toResponse(Reply::text("The document is too large to convert", 413)));
        return;
    }
    if (m_conversions >= m_settings.maxConversions) {
        respond(toResponse(conversionsBusy()));
        return;
    }
    ++m_conversions;
    auto *child = new QProcess(&m_life);
    auto *deadline = new QTimer(child);
    auto output = std::make_shared<QByteArray>();
    auto done = std::make_shared<bool>(false);
    auto finish = [this, child, respond, done](const Reply &reply) {
        if (*done)
            return;
        *done = true;
        --m_conversions;
        child->disconnect();
        if (child->state() != QProcess::NotRunning) {
            child->kill();
            QObject::connect(child, &QProcess::finished, child, &QObject::deleteLater);
        } else {
            child->deleteLater();
        }
        respond(toResponse(reply));
    };
    child->setProgram(QCoreApplication::applicationFilePath());
    child->setArguments({QStringLiteral("html-to-pdf")});
    child->setStandardErrorFile(QProcess::nullDevice());
    const rlim_t seconds = rlim_t(m_settings.conversionSeconds);
    child->setChildProcessModifier([seconds] {
        const rlimit cpu{seconds, seconds};
        setrlimit(RLIMIT_CPU, &cpu);
        // Conversions yield the processor to the server's own work.
        [[maybe_unused]] const int niceness = nice(10);
    });
    QObject::connect(child, &QProcess::readyReadStandardOutput, child, [child, output, finish] {
        *output += child->readAllStandardOutput();
        if (output->size() > maxPdfBytes)
            finish(Reply::text("The document could not be converted", 500));
    });
    QObject::connect(child, &QProcess::errorOccurred, child, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(Reply::text("The conversion could not be started", 500));
    });
    QObject::connect(child, &QProcess::finished, child, [child, output, finish](int code, QProcess::ExitStatus status) {
        *output += child->readAllStandardOutput();
        if (status != QProcess::NormalExit || code != 0 || !output->startsWith("%PDF-")) {
            finish(Reply::text("The document could not be converted", 500));
            return;
        }
        Reply reply;
        reply.mimeType = "application/pdf";
        reply.body = std::move(*output);
        finish(reply);
    });
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, child,
                     [finish] { finish(Reply::text("The document could not be converted in time", 500)); });
    deadline->start(m_settings.conversionSeconds * 1000 + 5000);
    child->start();
    child->write(html);
    child->closeWriteChannel();
}

SyncServer::Reply SyncServer::conversionsBusy() const
{
    Reply r = Reply::text("The conversion service is busy; try again shortly", 503);
    r.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("5")));
    return r;
}

// The conversion runs as a child process, watched from the event loop, so
// other requests go on meanwhile; only signed-in accounts may start one.
void SyncServer::convert(const Request &request, Respond respond)
{
    auto start = [this, request, respond] {
        const std::optional<QByteArray> contentType = header(request, "Content-Type");
        const std::optional<QByteArray> boundary = contentType ? Multipart::boundary(*contentType) : std::nullopt;
        if (!boundary) {
            respond(toResponse(Reply::text("Expected a multipart/form-data body with a boundary", 400)));
            return;
        }
        const auto parts = Multipart::parse(request.body(), *boundary);
        if (!parts) {
            respond(toResponse(Reply::text("The multipart body is malformed", 400)));
            return;
        }
        for (const Multipart::Part &part : *parts) {
            if (part.name == "files" && part.fileName == "index.html") {
                convertInChild(part.body, respond);
                return;
            }
        }
        respond(toResponse(Reply::text("The body has no \"files\" part named index.html", 400)));
    };

    if (m_settings.openConversion) {
        start();
        return;
    }
    if (hasHeader(request, "Ombrel-Auth-Token")) {
        AuthResult auth = authenticate(request);
        if (auto *refused = std::get_if<Reply>(&auth)) {
            respond(toResponse(*refused));
            return;
        }
        start();
        return;
    }
    const std::optional<QByteArray> basic = header(request, "Authorization");
    if (!basic) {
        HttpResponse r = toResponse(Reply::text("Authentication required", 401));
        r.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray(conversionChallenge)));
        respond(r);
        return;
    }
    verifyBasic(request, *basic, respond, [this, respond, start](std::optional<Account> verdict, qint64 delay) {
        if (!verdict) {
            HttpResponse r = toResponse(Reply::text(refusedCredentials, 401));
            r.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray(conversionChallenge)));
            answerAfter(delay, respond, r);
            return;
        }
        if (verdict->require2fa) {
            answerAfter(0, respond, toResponse(Reply::text("A second authentication factor is required", 401)));
            return;
        }
        start();
    });
}

} // namespace qserver

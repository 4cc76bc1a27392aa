#include "SimpleNetworkUpdate.h"

#include "Config.h"
#include "Json.h"
#include "Ombrel.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <QUuid>

namespace ombrel {

QString statusName(Status status)
{
    switch (status) {
    case Status::SUCCESS: return QStringLiteral("SUCCESS");
    case Status::FAILED: return QStringLiteral("FAILED");
    case Status::ACCESS_DENIED: return QStringLiteral("ACCESS_DENIED");
    case Status::REQUIRES_2FA: return QStringLiteral("REQUIRES_2FA");
    }
    return QString();
}

namespace {

struct Shared
{
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> authToken;
    std::optional<AppKeys> keys;
    QPointer<QNetworkAccessManager> client;
    std::chrono::milliseconds timeout{std::chrono::seconds(120)};
    std::optional<QList<QSslCertificate>> extraCas;
    // Keys of posts that got no answer, by the post's fingerprint: sent again
    // unchanged, a post is the same action and keeps its key.
    QList<QPair<QByteArray, QByteArray>> unanswered;
};

Shared &shared()
{
    static Shared s;
    return s;
}

bool isSet(const std::optional<QString> &v)
{
    return v && !v->isEmpty();
}

// Failures that happen below HTTP: no connection, TLS, time-out, a body cut
// short, a reply that is not HTTP. Answers with an HTTP status are not among them.
bool isTransportFailure(QNetworkReply::NetworkError e)
{
    const int code = int(e);
    return (code > 0 && code < 200) || (code >= 300 && code < 400);
}

const QList<QSslCertificate> &extraCertificates()
{
    auto &cas = shared().extraCas;
    if (!cas) {
        cas.emplace();
        const QString caFile = Config::global().value(QStringLiteral("sync/ca_file"));
        if (!caFile.isEmpty()) {
            *cas = QSslCertificate::fromPath(caFile, QSsl::Pem);
            if (cas->isEmpty())
                Ombrel::error(QStringLiteral("No certificate could be read from ") + caFile);
        }
    }
    return *cas;
}

constexpr qsizetype maxUnanswered = 32;

QByteArray postFingerprint(const QString &url, const QByteArray &body)
{
    QCryptographicHash digest(QCryptographicHash::Sha256);
    digest.addData(url.toUtf8() + '\n');
    digest.addData(body);
    return digest.result();
}

} // namespace

// ---- request building ------------------------------------------------------

QByteArray SimpleNetworkUpdate::signature(const QByteArray &body, const QString &hmacKey)
{
    return QMessageAuthenticationCode::hash(body, hmacKey.toUtf8(), QCryptographicHash::Sha1).toHex();
}

SimpleNetworkUpdate::Headers SimpleNetworkUpdate::headersFor(const QByteArray &body)
{
    const Shared &s = shared();
    Headers headers;
    const bool hasKeys = s.keys.has_value();
    const bool hasAppKey = hasKeys && !s.keys->appKey.isEmpty();
    if (hasKeys && !s.keys->hmacKey.isEmpty())
        headers.append({"X-Ombrel-Auth", signature(body, s.keys->hmacKey)});
    if (hasAppKey)
        headers.append({"X-Ombrel-Key", s.keys->appKey.toUtf8()});
    if (hasAppKey && isSet(s.authToken))
        headers.append({"Ombrel-Auth-Token", s.authToken->toUtf8()});
    if (hasAppKey && !isSet(s.authToken) && s.username && s.password)
        headers.append({"Authorization", "Basic " + (*s.username + u':' + *s.password).toUtf8().toBase64()});
    if (hasKeys && !s.keys->deviceId.isEmpty())
        headers.append({"Ombrel-Device-ID", s.keys->deviceId.toUtf8()});
    if (hasKeys && !s.keys->version.isNull())
        headers.append({"Ombrel-App-Version", s.keys->version.toUtf8()});
    return headers;
}

Status SimpleNetworkUpdate::classify(int statusCode, const QString &body)
{
    if (body.contains(QLatin1String("\"AuthToken\":\"2fa_")))
        return Status::REQUIRES_2FA;
    if (statusCode >= 200 && statusCode <= 299)
        return Status::SUCCESS;
    if (statusCode >= 500)
        return Status::FAILED;
    return Status::ACCESS_DENIED;
}

QString SimpleNetworkUpdate::decodeBody(const QByteArray &bytes, const QByteArray &contentType)
{
    QByteArray charset;
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        if (part.toLower().startsWith("charset="))
            charset = part.mid(8).trimmed().replace('"', "");
    }
    if (charset.isEmpty()) {
        // JSON has one encoding; reading it as Latin-1 would garble every accent.
        const QByteArray mediaType = parts.value(0).trimmed().toLower();
        if (mediaType == "application/json" || mediaType.endsWith("+json"))
            return QString::fromUtf8(bytes);
        return QString::fromLatin1(bytes);
    }
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

std::chrono::milliseconds SimpleNetworkUpdate::timeout()
{
    return shared().timeout;
}

void SimpleNetworkUpdate::setTimeoutForTesting(std::chrono::milliseconds timeout)
{
    shared().timeout = timeout;
}

void SimpleNetworkUpdate::resetProcessState()
{
    Shared &s = shared();
    delete s.client.data();
    const auto keepTimeout = s.timeout;
    s = Shared();
    s.timeout = keepTimeout;
}

QNetworkAccessManager *SimpleNetworkUpdate::client()
{
    Shared &s = shared();
    if (!s.client) {
        // Owned by the application object so that it goes before the event loop does.
        s.client = new QNetworkAccessManager(QCoreApplication::instance());
        s.client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return s.client;
}

QByteArray SimpleNetworkUpdate::idempotencyKeyFor(const QByteArray &fingerprint)
{
    for (const auto &[sent, key] : std::as_const(shared().unanswered)) {
        if (sent == fingerprint)
            return key;
    }
    return QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
}

void SimpleNetworkUpdate::settleKey(const QByteArray &fingerprint, const QByteArray &key, bool unanswered)
{
    auto &keys = shared().unanswered;
    keys.removeIf([&](const auto &entry) { return entry.first == fingerprint; });
    if (!unanswered)
        return;
    keys.append({fingerprint, key});
    if (keys.size() > maxUnanswered)
        keys.removeFirst();
}

// ---- sending -----------------------------------------------------------------

QCoro::Task<NetworkResult> SimpleNetworkUpdate::sendData(std::optional<QByteArray> body, QString url)
{
    const auto fail = [](const QString &why) {
        Ombrel::error(QStringLiteral("error sending data"));
        Ombrel::error(why);
        return NetworkResult{Status::FAILED, std::nullopt};
    };

    const QByteArray bytes = body.value_or(QByteArray());
    const Headers headers = headersFor(bytes);
    Ombrel::log(isSet(shared().authToken) ? QStringLiteral("Auth token set: yes") : QStringLiteral("Auth token set: no"),
                LogLevel::DEBUG);

    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty()
        || (address.scheme() != QLatin1String("https") && address.scheme() != QLatin1String("http")))
        co_return fail(QStringLiteral("Malformed server address"));
    if (!Config::isSecureOrLoopback(url))
        co_return fail(QStringLiteral("Refusing to send a signed request over plain http to ") + address.host()
                       + QStringLiteral("; use https"));

    QNetworkRequest request(address);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Qt sends a request again by itself when a connection closes before the
    // answer starts; the key lets the server recognise the repeat.
    QByteArray fingerprint;
    QByteArray key;
    if (body) {
        fingerprint = postFingerprint(url, bytes);
        key = idempotencyKeyFor(fingerprint);
        request.setRawHeader("Idempotency-Key", '"' + key + '"');
    }
    if (address.scheme() == QLatin1String("https") && !extraCertificates().isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(extraCertificates());
        request.setSslConfiguration(tls);
    }

    QNetworkAccessManager *manager = client();
    // A custom POST, so that no content type is invented for the raw body.
    QNetworkReply *reply = body ? manager->sendCustomRequest(request, "POST", bytes) : manager->get(request);
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [reply] {
        reply->setProperty("quillonTimedOut", true);
        reply->abort();
    });
    deadline->start(timeout());

    co_await reply;
    deadline->stop();
    reply->deleteLater();

    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (body)
        settleKey(fingerprint, key, !code.isValid());
    if (reply->property("quillonTimedOut").toBool())
        co_return fail(QStringLiteral("The server did not answer within %1 seconds").arg(timeout().count() / 1000.0));
    if (isTransportFailure(reply->error()) || !code.isValid())
        co_return fail(reply->errorString());

    const QString text = decodeBody(reply->readAll(), reply->rawHeader("Content-Type"));
    co_return NetworkResult{classify(code.toInt(), text), text};
}

// ---- operations ----------------------------------------------------------------

QCoro::Task<NetworkResult> SimpleNetworkUpdate::logIn(QString url, QString username, QString password)
{
    Shared &s = shared();
    s.username = username.isNull() ? std::nullopt : std::optional<QString>(username);
    s.password = password.isNull() ? std::nullopt : std::optional<QString>(password);
    s.authToken.reset();

    const NetworkResult result = co_await sendData(std::nullopt, url);

    m_loggedIn = false;
    if (result.status == Status::SUCCESS || result.status == Status::REQUIRES_2FA) {
        try {
            const OrderedJson answer = Json::parse(result.text().toUtf8());
            if (answer.is_object() && answer.contains("status") && answer.contains("MemberID")
                && answer["status"] == "ok") {
                const OrderedJson &member = answer["MemberID"];
                m_memberID = member.is_string() ? Json::toQt(member.get<std::string>()) : Json::toQt(member.dump());
                m_loggedIn = true;
                const auto token = answer.find("AuthToken");
                if (token != answer.end() && token->is_string())
                    s.authToken = Json::toQt(token->get<std::string>());
            }
        } catch (const std::exception &) {
            // Not the answer of a login: stays logged out.
        }
    }
    if (!m_loggedIn)
        logOut();
    co_return result;
}

void SimpleNetworkUpdate::logOut()
{
    Shared &s = shared();
    m_loggedIn = false;
    m_memberID.clear();
    s.username.reset();
    s.password.reset();
    s.authToken.reset();
}

QCoro::Task<NetworkResult> SimpleNetworkUpdate::getUpdate(QString url)
{
    co_return co_await sendData(std::nullopt, url);
}

QCoro::Task<NetworkResult> SimpleNetworkUpdate::postUpdate(QString url, DataSet dataSet)
{
    co_return co_await sendData(Ombrel::serilize(dataSet), url);
}

QCoro::Task<NetworkResult> SimpleNetworkUpdate::remoteProcedureCall(QString url, ValueMap message)
{
    co_return co_await sendData(Json::dumpValue(Value(message)), url);
}

void SimpleNetworkUpdate::setAppKeys(const AppKeys &keys)
{
    shared().keys = keys;
}

} // namespace ombrel

/*
 * Posts small JSON records about the app's start and sessions to an analytics server. init sets
 * the server and key, the consent methods widen what is allowed, and every record passes through
 * send, which asks maySend at that moment. A refused record is dropped, not queued, so init and
 * consent must come before the calls that report something.
 */
#include "HttpAnalyticsClient.h"

#include "Config.h"
#include "Ombrel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace platform {

HttpAnalyticsClient::HttpAnalyticsClient(QString deviceId) : m_deviceId(std::move(deviceId)) {}

HttpAnalyticsClient::~HttpAnalyticsClient()
{
    // The manager has no parent, so it is freed here; it is still null when nothing was sent.
    delete m_network;
}

void HttpAnalyticsClient::giveConsentInit(const QStringList &features)
{
    for (const QString &f : features)
        m_consent.insert(f);
}

QCoro::Task<void> HttpAnalyticsClient::init(QString serverUrl, QString appKey)
{
    // Without both settings the client stays silent for the whole run.
    if (!serverUrl.isEmpty() && !ombrel::Config::isSecureOrLoopback(serverUrl))
        ombrel::Ombrel::error(QStringLiteral("analytics/server must use https (plain http is allowed only for "
                                             "this machine); no analytics are sent"));
    else if (!serverUrl.isEmpty() && !appKey.isEmpty()) {
        m_server = QUrl(serverUrl);
        m_key = appKey;
    }
    // Set even when the settings were refused: it says that init ran, while maySend stays false
    // because the key is empty.
    m_initialized = true;
    co_return;
}

bool HttpAnalyticsClient::maySend() const
{
    // A "sessions" entry is enough for every record, the app loading event included.
    return m_initialized && m_server.isValid() && !m_key.isEmpty()
        && (!m_consentRequired || m_allConsent || m_consent.contains(QStringLiteral("sessions")));
}

void HttpAnalyticsClient::appLoadingFinished()
{
    send(QJsonDocument(QJsonObject{{"event", "app_loading_finished"}}).toJson(QJsonDocument::Compact));
}

void HttpAnalyticsClient::beginSession()
{
    send(QJsonDocument(QJsonObject{{"begin_session", 1}}).toJson(QJsonDocument::Compact));
}

void HttpAnalyticsClient::send(const QByteArray &json)
{
    if (!maySend())
        return;
    if (!m_network)
        m_network = new QNetworkAccessManager;
    QJsonObject body = QJsonDocument::fromJson(json).object();
    // Added here so that callers build only their own fields; a field of the same name in the
    // record would be overwritten.
    body.insert(QStringLiteral("app_key"), m_key);
    body.insert(QStringLiteral("device_id"), m_deviceId);
    QNetworkRequest request(QUrl(m_server.toString() + QStringLiteral("/i")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    // Counts posts handed to the network, whatever their outcome.
    ++m_sent;
}

} // namespace platform

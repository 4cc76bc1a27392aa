#pragma once

#include "AnalyticsClient.h"

#include <QSet>
#include <QUrl>

class QNetworkAccessManager;

namespace platform {

// A small analytics client: session and event records posted as JSON to
// <server>/i, only with a server, a key and consent.
class HttpAnalyticsClient : public AnalyticsClient
{
public:
    explicit HttpAnalyticsClient(QString deviceId);
    ~HttpAnalyticsClient() override;
    bool isInitialized() const override { return m_initialized; }
    void setRequiresConsent(bool required) override { m_consentRequired = required; }
    void giveConsentInit(const QStringList &features) override;
    QCoro::Task<void> init(QString serverUrl, QString appKey) override;
    void appLoadingFinished() override;
    void beginSession() override;
    void giveAllConsent() override { m_allConsent = true; }

    bool maySend() const;
    int sent() const { return m_sent; }

private:
    void send(const QByteArray &json);

    QString m_deviceId;
    QUrl m_server;
    QString m_key;
    QSet<QString> m_consent;
    bool m_initialized = false;
    bool m_consentRequired = true;
    bool m_allConsent = false;
    int m_sent = 0;
    QNetworkAccessManager *m_network = nullptr;
};

} // namespace platform

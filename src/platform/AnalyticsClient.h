#pragma once

#include <QCoroTask>
#include <QStringList>

namespace platform {

// Usage analytics. Sends nothing unless a server and key are configured and
// the user's consent was given.
class AnalyticsClient
{
public:
    virtual ~AnalyticsClient() = default;
    virtual bool isInitialized() const = 0;
    virtual void enableLogging() = 0;
    virtual void enableCrashReporting() = 0;
    virtual void setRequiresConsent(bool required) = 0;
    virtual void giveConsentInit(const QStringList &features) = 0;
    virtual void enableApm() = 0;
    virtual QCoro::Task<void> init(QString serverUrl, QString appKey) = 0;
    virtual void appLoadingFinished() = 0;
    virtual void beginSession() = 0;
    virtual void giveAllConsent() = 0;
};

} // namespace platform

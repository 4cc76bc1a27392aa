#pragma once

#include <QCoroTask>
#include <QStringList>

namespace platform {

// Usage analytics. Sends nothing unless a server and key are configured and
// the user's consent was given. Only sessions and events: no switch for crash
// reports, performance monitoring or the client's own logging, which it lacks.
class AnalyticsClient
{
public:
    virtual ~AnalyticsClient() = default;
    virtual bool isInitialized() const = 0;
    virtual void setRequiresConsent(bool required) = 0;
    virtual void giveConsentInit(const QStringList &features) = 0;
    virtual QCoro::Task<void> init(QString serverUrl, QString appKey) = 0;
    virtual void appLoadingFinished() = 0;
    virtual void beginSession() = 0;
    virtual void giveAllConsent() = 0;
};

} // namespace platform

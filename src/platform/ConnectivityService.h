#pragma once

#include <QCoroTask>
#include <QObject>

namespace platform {

// Whether the device can reach the internet, once and as a stream of changes.
class ConnectivityService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QCoro::Task<bool> online() = 0;

signals:
    // Every availability value the platform reports, in order.
    void availabilityChanged(bool online);
};

} // namespace platform

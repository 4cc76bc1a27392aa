#pragma once

#include "ConnectivityService.h"

namespace platform {

// QNetworkInformation: the platform's default backend, else "glib". When no
// backend loads, or it cannot tell, the device counts as online, so work is
// attempted rather than held back.
class QtConnectivityService : public ConnectivityService
{
    Q_OBJECT
public:
    explicit QtConnectivityService(QObject *parent = nullptr);
    QCoro::Task<bool> online() override;
    bool hasBackend() const { return m_backend; }

private:
    bool currentlyOnline() const;
    bool m_backend = false;
};

} // namespace platform

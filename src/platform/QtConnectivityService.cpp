/*
 * Turns Qt's reachability into a plain yes or no, both on request and as a signal when it changes.
 * The constructor loads the backend, and later answers read the instance it provides.
 */
#include "QtConnectivityService.h"

#include <QNetworkInformation>

namespace platform {

QtConnectivityService::QtConnectivityService(QObject *parent) : ConnectivityService(parent)
{
    m_backend = QNetworkInformation::loadDefaultBackend()
                || QNetworkInformation::loadBackendByName(QStringLiteral("glib"));
    if (!m_backend)
        return;
    QNetworkInformation *info = QNetworkInformation::instance();
    if (info->supports(QNetworkInformation::Feature::Reachability))
        connect(info, &QNetworkInformation::reachabilityChanged, this,
                [this] { emit availabilityChanged(currentlyOnline()); });
}

bool QtConnectivityService::currentlyOnline() const
{
    QNetworkInformation *info = m_backend ? QNetworkInformation::instance() : nullptr;
    if (!info)
        return true;
    const auto r = info->reachability();
    // Local and Site reachability count as offline: a network that does not lead to the internet
    // gives false.
    return r == QNetworkInformation::Reachability::Online || r == QNetworkInformation::Reachability::Unknown;
}

QCoro::Task<bool> QtConnectivityService::online()
{
    co_return currentlyOnline();
}

} // namespace platform

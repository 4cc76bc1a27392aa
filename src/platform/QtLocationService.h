#pragma once

#include "LocationService.h"

#include <QString>
#include <QVariantMap>
#include <chrono>

class QGeoPositionInfoSource;

namespace platform {

// QtPositioning. Desktop platforms have no per-application permission in
// Qt 6.4, so a present position source counts as permitted.
class QtLocationService : public LocationService
{
public:
    // The system's default position source, unless a source is named (with its parameters).
    explicit QtLocationService(std::chrono::milliseconds timeout = std::chrono::seconds(10), QString source = {},
                               QVariantMap parameters = {})
        : m_timeout(timeout), m_source(std::move(source)), m_parameters(std::move(parameters))
    {
    }
    QCoro::Task<bool> serviceEnabled() override;
    QCoro::Task<LocationPermission> checkPermission() override;
    QCoro::Task<LocationPermission> requestPermission() override;
    QCoro::Task<std::optional<Position>> currentPosition() override;

private:
    QGeoPositionInfoSource *makeSource() const;

    std::chrono::milliseconds m_timeout;
    QString m_source;
    QVariantMap m_parameters;
};

} // namespace platform

#pragma once

#include "LocationService.h"

#include <chrono>

namespace platform {

// QtPositioning. Desktop platforms have no per-application permission in
// Qt 6.4, so a present position source counts as permitted.
class QtLocationService : public LocationService
{
public:
    explicit QtLocationService(std::chrono::milliseconds timeout = std::chrono::seconds(10)) : m_timeout(timeout) {}
    QCoro::Task<bool> serviceEnabled() override;
    QCoro::Task<LocationPermission> checkPermission() override;
    QCoro::Task<LocationPermission> requestPermission() override;
    QCoro::Task<std::optional<Position>> currentPosition() override;

private:
    std::chrono::milliseconds m_timeout;
};

} // namespace platform

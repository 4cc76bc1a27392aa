#pragma once

#include <QCoroTask>
#include <optional>

namespace platform {

struct Position
{
    double latitude = 0;
    double longitude = 0;
};

enum class LocationPermission { denied, deniedForever, whileInUse, always };

// The device's geolocation, with the permission steps some platforms have.
class LocationService
{
public:
    virtual ~LocationService() = default;
    virtual QCoro::Task<bool> serviceEnabled() = 0;
    virtual QCoro::Task<LocationPermission> checkPermission() = 0;
    virtual QCoro::Task<LocationPermission> requestPermission() = 0;
    // Raises when the platform reports an error.
    virtual QCoro::Task<std::optional<Position>> currentPosition() = 0;
};

} // namespace platform

#pragma once

// Platform services that a test drives: connectivity it switches and a
// location it chooses. Credentials and preferences stay real.

#include "ConnectivityService.h"
#include "LocationService.h"

#include <stdexcept>

namespace testsupport {

class SwitchableConnectivity : public platform::ConnectivityService
{
public:
    bool isOnline = true;
    QCoro::Task<bool> online() override { co_return isOnline; }
    void report(bool online)
    {
        isOnline = online;
        emit availabilityChanged(online);
    }
};

class ChosenLocation : public platform::LocationService
{
public:
    bool enabled = true;
    platform::LocationPermission permission = platform::LocationPermission::whileInUse;
    platform::LocationPermission afterRequest = platform::LocationPermission::whileInUse;
    std::optional<platform::Position> position;
    bool fails = false;
    int requests = 0;

    QCoro::Task<bool> serviceEnabled() override { co_return enabled; }
    QCoro::Task<platform::LocationPermission> checkPermission() override { co_return permission; }
    QCoro::Task<platform::LocationPermission> requestPermission() override
    {
        ++requests;
        co_return afterRequest;
    }
    QCoro::Task<std::optional<platform::Position>> currentPosition() override
    {
        if (fails)
            throw std::runtime_error("location unavailable");
        co_return position;
    }
};

} // namespace testsupport

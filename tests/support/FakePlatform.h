#pragma once

// Platform services that a test drives: connectivity it switches, a
// location it chooses and, where a test installs it, a secret store that
// works or not. Otherwise credentials and preferences stay real.

#include "ConnectivityService.h"
#include "CredentialStore.h"
#include "LocationService.h"

#include <QHash>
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

// Secrets in memory; `answers` false is a desktop without a secret store,
// `keeps` false one that answers but refuses to store (a locked keyring).
class MemoryCredentials : public platform::CredentialStore
{
public:
    bool answers = true;
    bool keeps = true;
    int probes = 0;
    QHash<QString, QString> secrets;

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        if (!answers || !secrets.contains(key))
            co_return std::nullopt;
        co_return secrets.value(key);
    }
    QCoro::Task<bool> write(QString key, QString secret) override
    {
        if (!answers || !keeps)
            co_return false;
        secrets.insert(key, secret);
        co_return true;
    }
    QCoro::Task<bool> remove(QString key) override
    {
        secrets.remove(key);
        co_return answers;
    }
    QCoro::Task<bool> available() override
    {
        ++probes;
        co_return answers;
    }
};

} // namespace testsupport

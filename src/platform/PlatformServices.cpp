#include "PlatformServices.h"

#include "KeychainSecretProtector.h"
#include "QtConnectivityService.h"
#include "QtLocationService.h"
#include "SettingsKeyValueStore.h"
#include "XdgEmailShareService.h"

namespace platform {

namespace {

struct Services
{
    std::shared_ptr<ConnectivityService> connectivity;
    std::shared_ptr<LocationService> location;
    std::shared_ptr<CredentialStore> credentials;
    std::shared_ptr<KeyValueStore> keyValues;
    std::shared_ptr<ShareService> share;
};

Services &services()
{
    static Services s;
    return s;
}

} // namespace

ConnectivityService &PlatformServices::connectivity()
{
    auto &s = services().connectivity;
    if (!s)
        s = std::make_shared<QtConnectivityService>();
    return *s;
}

LocationService &PlatformServices::location()
{
    auto &s = services().location;
    if (!s)
        s = std::make_shared<QtLocationService>();
    return *s;
}

CredentialStore &PlatformServices::credentials()
{
    auto &s = services().credentials;
    if (!s)
        s = std::make_shared<ombrel::KeychainSecretProtector>();
    return *s;
}

KeyValueStore &PlatformServices::keyValueStore()
{
    auto &s = services().keyValues;
    if (!s)
        s = std::make_shared<SettingsKeyValueStore>();
    return *s;
}

ShareService &PlatformServices::share()
{
    auto &s = services().share;
    if (!s)
        s = std::make_shared<XdgEmailShareService>();
    return *s;
}

void PlatformServices::setConnectivity(std::shared_ptr<ConnectivityService> service) { services().connectivity = std::move(service); }
void PlatformServices::setLocation(std::shared_ptr<LocationService> service) { services().location = std::move(service); }
void PlatformServices::setCredentials(std::shared_ptr<CredentialStore> store) { services().credentials = std::move(store); }
void PlatformServices::setKeyValueStore(std::shared_ptr<KeyValueStore> store) { services().keyValues = std::move(store); }
void PlatformServices::setShare(std::shared_ptr<ShareService> service) { services().share = std::move(service); }

void PlatformServices::reset()
{
    services() = Services();
}

} // namespace platform

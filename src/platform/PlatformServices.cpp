/*
 * Hands out the process's platform services by reference from one shared set of slots. Each getter
 * looks in its slot, builds the default implementation there if the slot is empty, and returns
 * what it holds. The setters and reset() work on the same slots, so what they change is what the
 * next getter call sees.
 */
#include "PlatformServices.h"

#include "KeychainSecretProtector.h"
#include "LocalCalendarFile.h"
#include "QtConnectivityService.h"
#include "QtLocationService.h"
#include "SettingsKeyValueStore.h"
#include "XdgEmailShareService.h"
#include "app_paths.h"

#include <QDir>

namespace platform {

namespace {

struct Services
{
    std::shared_ptr<ConnectivityService> connectivity;
    std::shared_ptr<LocationService> location;
    std::shared_ptr<CredentialStore> credentials;
    std::shared_ptr<KeyValueStore> keyValues;
    std::shared_ptr<ShareService> share;
    std::shared_ptr<CalendarService> calendar;
};

// A function-local static is built on the first call, so even code that runs during static
// initialisation finds the slots ready.
Services &services()
{
    static Services s;
    return s;
}

} // namespace

ConnectivityService &PlatformServices::connectivity()
{
    // The reference matters: it makes the assignment below fill the shared slot. With a copy, the
    // new service would die on return and leave the caller a dangling reference.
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

CalendarService &PlatformServices::calendar()
{
    auto &s = services().calendar;
    // The path is worked out only when the slot is empty, so the calendar keeps its file until the
    // slot is replaced or reset.
    if (!s)
        s = std::make_shared<LocalCalendarFile>(QDir(app_paths::dataFolder()).filePath(QStringLiteral("Quillon reminders.ics")));
    return *s;
}

// Installing a null pointer empties the slot, and the next getter call builds the default again.
void PlatformServices::setConnectivity(std::shared_ptr<ConnectivityService> service) { services().connectivity = std::move(service); }
void PlatformServices::setLocation(std::shared_ptr<LocationService> service) { services().location = std::move(service); }
void PlatformServices::setCredentials(std::shared_ptr<CredentialStore> store) { services().credentials = std::move(store); }
void PlatformServices::setKeyValueStore(std::shared_ptr<KeyValueStore> store) { services().keyValues = std::move(store); }
void PlatformServices::setShare(std::shared_ptr<ShareService> service) { services().share = std::move(service); }
void PlatformServices::setCalendar(std::shared_ptr<CalendarService> service) { services().calendar = std::move(service); }

void PlatformServices::reset()
{
    // Services without another owner are destroyed here, so references taken from the getters
    // earlier must not be used afterwards.
    services() = Services();
}

} // namespace platform

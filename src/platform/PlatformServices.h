#pragma once

#include "CalendarService.h"
#include "ConnectivityService.h"
#include "CredentialStore.h"
#include "KeyValueStore.h"
#include "LocationService.h"
#include "ShareService.h"

#include <memory>

namespace platform {

// The process's platform services: the Qt implementations, made on first
// use, unless a test or the start-up installed others.
class PlatformServices
{
public:
    PlatformServices() = delete;

    static ConnectivityService &connectivity();
    static LocationService &location();
    static CredentialStore &credentials();
    static KeyValueStore &keyValueStore();
    static ShareService &share();
    // The local calendar file in the data folder unless one was installed.
    static CalendarService &calendar();

    static void setConnectivity(std::shared_ptr<ConnectivityService> service);
    static void setLocation(std::shared_ptr<LocationService> service);
    static void setCredentials(std::shared_ptr<CredentialStore> store);
    static void setKeyValueStore(std::shared_ptr<KeyValueStore> store);
    static void setShare(std::shared_ptr<ShareService> service);
    static void setCalendar(std::shared_ptr<CalendarService> service);
    // Back to "made on first use".
    static void reset();
};

} // namespace platform

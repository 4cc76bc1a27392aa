#pragma once

#include <QString>

namespace ombrel {

// Carries every exchange with the sync server.
class NetworkUpdate
{
public:
    virtual ~NetworkUpdate() = default;
    virtual bool loggedIn() const = 0;
    // The member ID of the login that succeeded in this run; null when none did.
    virtual QString memberID() const = 0;
};

} // namespace ombrel

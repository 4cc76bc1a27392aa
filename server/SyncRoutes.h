#pragma once

#include "Authenticator.h"
#include "HttpTransport.h"
#include "ServerReply.h"
#include "ServerStore.h"

#include <QString>

namespace qserver {

// The two halves of sync: the records changed since a database version, and
// a device's changes applied to its account.
class SyncRoutes
{
public:
    SyncRoutes(ServerStore &store, Authenticator &auth);

    // Everything when `since` is null.
    Reply sync(const HttpRequest &request, const QString *since);
    Reply update(const HttpRequest &request);

private:
    ServerStore &m_store;
    Authenticator &m_auth;
};

} // namespace qserver

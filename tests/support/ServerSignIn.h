#pragma once

// A widget test's sign-in: a fresh application data layer against the
// reference server process, and a real login to it.

#include "DataTestSupport.h"
#include "ServerProcess.h"
#include "network_controller.h"

#include <QCoroTask>
#include <memory>

namespace testsupport {

// Replaces `app` with a fixture against `server` and signs in there; what the
// login gave. The old fixture goes first: a fixture resets the process's store.
inline LoginResult signIn(std::unique_ptr<AppFixture> &app, const ServerProcess &server, const QString &email,
                          const QString &password)
{
    app.reset();
    app = std::make_unique<AppFixture>(server.baseUrl(), server.appKey(), server.hmacKey());
    return QCoro::waitFor(network_controller::login(email, password));
}

} // namespace testsupport

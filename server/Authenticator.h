#pragma once

#include "HttpTransport.h"
#include "ServerReply.h"
#include "ServerStore.h"
#include "SignInThrottle.h"

#include <QByteArray>
#include <QObject>
#include <QThreadPool>
#include <functional>
#include <optional>
#include <variant>

namespace qserver {

// Who sends a request: the application key and body signature, auth tokens,
// Basic credentials (hashed off the event loop, throttled per account and
// address) and the second factor that a password alone never passes.
class Authenticator
{
public:
    struct Settings
    {
        QByteArray appKey;
        QByteArray hmacKey;
        qint64 tokenLifetimeSeconds = 30 * 24 * 3600;
        SignInThrottle::Policy signIn;
    };
    using Result = std::variant<Account, Reply>;
    using Respond = HttpTransport::Respond;

    Authenticator(ServerStore &store, Settings settings);
    ~Authenticator();
    Authenticator(const Authenticator &) = delete;
    Authenticator &operator=(const Authenticator &) = delete;

    // The words of a refused password, the same wherever one is refused.
    static QByteArray refusedCredentials();

    std::optional<Reply> checkKey(const HttpRequest &request) const;
    std::optional<Reply> checkSignature(const HttpRequest &request) const;
    // A credential is required; a token is checked here, a password only once
    // the body is in (it costs a hash).
    std::optional<Reply> checkToken(const HttpRequest &request);
    Result authenticate(const HttpRequest &request);
    // The signature, then the credential: whom a signed request acts for.
    Result signedAccount(const HttpRequest &request);
    QByteArray issueToken(const Account &account);
    Reply login(const HttpRequest &request);

    // Runs `then` once the request's Basic credentials, if any, are checked
    // (off the event loop, throttled); a locked account or address gets 429.
    void withBasicChecked(const HttpRequest &request, Respond respond, std::function<Reply()> then);
    void verifyBasic(const HttpRequest &request, const QByteArray &basic, const Respond &respond,
                     std::function<void(std::optional<Account>, qint64 delayMs)> done);
    void answerAfter(qint64 delayMs, const Respond &respond, const HttpResponse &response);

private:
    std::optional<Account> checkBasic(const QByteArray &header);
    Reply secondFactorRequired(const QByteArray &token) const;

    ServerStore &m_store;
    Settings m_settings;
    SignInThrottle m_throttle;
    // The verdict on the current request's Basic credentials, set only while
    // its handler runs.
    std::optional<std::optional<Account>> m_basicVerdict;
    int m_pendingHashes = 0;
    // Last members: the pool finishes its work before the rest goes, and
    // `m_life` takes the answers that are still queued with it.
    QObject m_life;
    QThreadPool m_hashing;
};

} // namespace qserver

/*
 * Decides whether a request comes from the known application and from which account, by
 * application key, body signature, and then an auth token or a Basic password. Checks return a
 * Reply when they refuse and nullopt when the request may go on. Password hashes are slow, so
 * withBasicChecked runs them on a worker thread and brings the verdict back to the event loop,
 * where the handler finds it through checkBasic. The throttle and the store are used on the event
 * loop side, not by the worker.
 */
#include "Authenticator.h"

#include "Crypto.h"
#include "RequestHelpers.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qserver {

namespace {

// Beyond this many hashes verifyBasic answers 503 at once, which bounds both the memory held by
// waiting requests and the time they wait.
constexpr int maxQueuedHashes = 32;

} // namespace

// m_throttle reads m_settings, not the parameter, which has been moved from by then. Members are
// initialised in order of declaration, so m_settings must stay declared before m_throttle.
Authenticator::Authenticator(ServerStore &store, Settings settings)
    : m_store(store), m_settings(std::move(settings)), m_throttle(m_settings.signIn)
{
    // One hash at a time: each takes 64 MiB, and sign-ins are rare beside syncs.
    m_hashing.setMaxThreadCount(1);
}

Authenticator::~Authenticator() = default;

// One text for an unknown name and for a wrong password, so the answer doesn't reveal which
// accounts exist.
QByteArray Authenticator::refusedCredentials()
{
    return "That username / password isn't recognised";
}

// A cheap early check that never hashes a password: a token is checked in full, while an
// Authorization header is only noted as present and left for a later step to verify.
std::optional<Reply> Authenticator::checkToken(const HttpRequest &request)
{
    if (hasHeader(request, "Ombrel-Auth-Token")) {
        Result auth = authenticate(request);
        if (auto *refused = std::get_if<Reply>(&auth))
            return *refused;
        return std::nullopt;
    }
    if (hasHeader(request, "Authorization"))
        return std::nullopt;
    return Reply::text("Authentication required", 401);
}

void Authenticator::withBasicChecked(const HttpRequest &request, Respond respond, std::function<Reply()> then)
{
    // A token, when sent, is what counts; Basic is looked at only without one.
    const std::optional<QByteArray> basic =
        hasHeader(request, "Ombrel-Auth-Token") ? std::nullopt : header(request, "Authorization");
    // Unsigned requests never cost a hash.
    if (!basic || checkSignature(request)) {
        // Without a verdict the handler runs straight away. If the signature was refused, a
        // handler that goes through signedAccount or login gives that refusal itself before it
        // looks at the password.
        respond(toResponse(then()));
        return;
    }
    // verifyBasic can return before the hash is done, so the handler must own whatever it needs
    // from the request.
    verifyBasic(request, *basic, respond, [this, respond, then](std::optional<Account> verdict, qint64 delay) {
        // The verdict is set only while then() runs, and then() must call checkBasic before it
        // returns. It is cleared before answering so that no other request can pick it up.
        m_basicVerdict = std::move(verdict);
        const HttpResponse response = toResponse(then());
        m_basicVerdict.reset();
        answerAfter(delay, respond, response);
    });
}

// Waits with a timer instead of sleeping, so other requests are served meanwhile. With m_life as
// context the answer is dropped if the Authenticator goes first.
void Authenticator::answerAfter(qint64 delayMs, const Respond &respond, const HttpResponse &response)
{
    if (delayMs > 0)
        QTimer::singleShot(delayMs, &m_life, [respond, response] { respond(response); });
    else
        respond(response);
}

void Authenticator::verifyBasic(const HttpRequest &request, const QByteArray &basic, const Respond &respond,
                                std::function<void(std::optional<Account>, qint64)> done)
{
    // Parsed here only to know whom to count.
    QString email;
    QByteArray password;
    bool wellFormed = false;
    if (basic.size() <= 4096 && basic.left(6).toLower().startsWith("basic ")) {
        const auto decoded =
            QByteArray::fromBase64Encoding(basic.mid(6).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        const qsizetype colon = decoded ? decoded.decoded.indexOf(':') : -1;
        // Splits at the first colon, so a password may contain more: "ann:a:b" gives "ann" and
        // "a:b". An empty name is malformed; such a header is still counted and costs a dummy
        // hash.
        if (colon > 0) {
            email = QString::fromUtf8(decoded.decoded.left(colon));
            password = decoded.decoded.mid(colon + 1);
            wellFormed = true;
        }
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (const qint64 wait = m_throttle.lockedFor(email, request.peer, now); wait > 0) {
        Reply r = Reply::text("Too many failed sign-ins; try again later", 429);
        // Rounded up to whole seconds, so a client never returns too early: 1 ms gives 1 and 1500
        // ms gives 2.
        r.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray(QByteArray::number((wait + 999) / 1000))));
        respond(toResponse(r));
        return;
    }
    if (m_hashing.activeThreadCount() + m_pendingHashes >= maxQueuedHashes) {
        Reply r = Reply::text("The server is busy signing others in; try again shortly", 503);
        r.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("2")));
        respond(toResponse(r));
        return;
    }

    // Comes after both refusals, so a request turned away with 429 or 503 isn't counted as an
    // attempt. finish closes the attempt with succeeded or failed.
    m_throttle.begin(email, request.peer, now);
    const std::optional<Account> account = wellFormed ? m_store.accountByEmail(email) : std::nullopt;
    const QString hash = account ? account->passwordHash : QString();
    QPointer<QObject> life(&m_life);
    const QHostAddress peer = request.peer;
    // Runs on the event loop, queued there by the worker. life must be tested before any member is
    // touched, as it turns null when m_life is destroyed.
    auto finish = [this, life, account, email, peer, done](bool verified) {
        if (!life)
            return;
        --m_pendingHashes;
        std::optional<Account> verdict = verified ? account : std::nullopt;
        qint64 delay = 0;
        if (verdict)
            m_throttle.succeeded(email, peer);
        else
            delay = m_throttle.failed(email, peer, QDateTime::currentMSecsSinceEpoch());
        done(std::move(verdict), delay);
    };
    ++m_pendingHashes;
    // The worker gets copies of the hash and password and doesn't touch the store or the throttle;
    // everything else waits for finish.
    m_hashing.start([life, hash, password, known = account.has_value(), finish]() {
        // This thread only hashes: let syncs on the event loop go first.
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
        bool verified = false;
        if (known)
            verified = crypto::verifyPassword(hash, password);
        else
            crypto::verifyAgainstDummy(password); // as slow as a real check
        if (life)
            QMetaObject::invokeMethod(life.data(), [finish, verified] { finish(verified); }, Qt::QueuedConnection);
    });
}

std::optional<Reply> Authenticator::checkKey(const HttpRequest &request) const
{
    const std::optional<QByteArray> key = header(request, "X-Ombrel-Key");
    if (!key || !crypto::equalConstantTime(*key, m_settings.appKey))
        return Reply::text("Unknown application key", 403);
    return std::nullopt;
}

// The key is checked first, so an unknown application costs no HMAC over the body. Only the body
// is signed, not the path or headers.
std::optional<Reply> Authenticator::checkSignature(const HttpRequest &request) const
{
    if (auto refused = checkKey(request))
        return refused;
    const std::optional<QByteArray> signature = header(request, "X-Ombrel-Auth");
    const QByteArray expected = crypto::hmacSha1Hex(m_settings.hmacKey, request.body());
    // Exactly as the application writes it: lowercase hexadecimal.
    if (!signature || !crypto::equalConstantTime(*signature, expected))
        return Reply::text("The request signature does not match its body", 403);
    return std::nullopt;
}

std::optional<Account> Authenticator::checkBasic(const QByteArray &headerValue)
{
    // Inside withBasicChecked the hash has already been done, so its verdict is used here;
    // otherwise the password is verified on the calling thread.
    if (m_basicVerdict)
        return *m_basicVerdict;
    if (headerValue.size() > 4096 || !headerValue.left(6).toLower().startsWith("basic "))
        return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(headerValue.mid(6).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const qsizetype colon = decoded.decoded.indexOf(':');
    if (colon <= 0)
        return std::nullopt;
    const QString email = QString::fromUtf8(decoded.decoded.left(colon));
    const QByteArray password = decoded.decoded.mid(colon + 1);
    const std::optional<Account> account = m_store.accountByEmail(email);
    if (!account) {
        // Takes the time of a real check, so a quick answer doesn't give away that the account is
        // unknown.
        crypto::verifyAgainstDummy(password);
        return std::nullopt;
    }
    if (!crypto::verifyPassword(account->passwordHash, password))
        return std::nullopt;
    return account;
}

QByteArray Authenticator::issueToken(const Account &account)
{
    const QByteArray token = (account.require2fa ? QByteArray("2fa_") : QByteArray()) + crypto::randomHex(32);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Expired tokens are kept for another day (86,400,000 ms), during which authenticate can still
    // answer "expired" rather than "unknown".
    m_store.dropTokensExpiredBefore(now - 24 * 3600 * 1000);
    // Only the digest is stored, taken over the whole token including any "2fa_" prefix; the token
    // itself exists just in the returned value. A lifetime of 3600 seconds gives an expiry of now
    // + 3,600,000 ms.
    m_store.addToken(account.id, crypto::tokenDigest(token), now + m_settings.tokenLifetimeSeconds * 1000,
                     account.require2fa);
    return token;
}

Reply Authenticator::secondFactorRequired(const QByteArray &token) const
{
    Json body = Json::object();
    body["status"] = "error";
    body["message"] = "A second authentication factor is required";
    body["AuthToken"] = token.toStdString();
    return Reply::json(body, 401);
}

// The signature comes first, so an unsigned request reaches neither the token lookup nor a
// password check.
Authenticator::Result Authenticator::signedAccount(const HttpRequest &request)
{
    if (auto refused = checkSignature(request))
        return *refused;
    return authenticate(request);
}

Authenticator::Result Authenticator::authenticate(const HttpRequest &request)
{
    // The presence of the token header settles the method: a bad token is refused even when a
    // valid Authorization header comes with it.
    if (hasHeader(request, "Ombrel-Auth-Token")) {
        const std::optional<QByteArray> token = header(request, "Ombrel-Auth-Token");
        if (!token || token->isEmpty() || token->size() > 128)
            return Reply::text("Unknown auth token", 401);
        const std::optional<TokenInfo> info = m_store.token(crypto::tokenDigest(*token));
        if (!info)
            return Reply::text("Unknown auth token", 401);
        if (info->revoked)
            return Reply::text("The auth token has been revoked", 401);
        // The expiry moment itself already counts as expired.
        if (QDateTime::currentMSecsSinceEpoch() >= info->expiresMs)
            return Reply::text("The auth token has expired", 401);
        // Hands the same token back instead of issuing another, so the client keeps the one that
        // awaits its second factor.
        if (info->secondFactorPending)
            return secondFactorRequired(*token);
        std::optional<Account> account = m_store.accountById(info->accountId);
        if (!account)
            return Reply::text("Unknown auth token", 401);
        return *account;
    }
    if (hasHeader(request, "Authorization")) {
        const std::optional<QByteArray> basic = header(request, "Authorization");
        const std::optional<Account> account = basic ? checkBasic(*basic) : std::nullopt;
        if (!account)
            return Reply::text(refusedCredentials(), 401);
        // A password alone never passes a second factor.
        if (account->require2fa)
            return secondFactorRequired(issueToken(*account));
        return *account;
    }
    return Reply::text("Authentication required", 401);
}

// Trades a password for a token. An account with a second factor also gets "ok" here, but its
// token is stored as pending, so authenticate answers 401 to it until that changes.
Reply Authenticator::login(const HttpRequest &request)
{
    if (auto refused = checkSignature(request))
        return *refused;
    const std::optional<QByteArray> basic = header(request, "Authorization");
    const std::optional<Account> account = basic ? checkBasic(*basic) : std::nullopt;
    if (!account)
        return Reply::text(refusedCredentials(), 401);
    Json body = Json::object();
    body["status"] = "ok";
    body["MemberID"] = account->memberId.toStdString();
    body["AuthToken"] = issueToken(*account).toStdString();
    return Reply::json(body);
}

} // namespace qserver

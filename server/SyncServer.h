#pragma once

#include "ClientAddress.h"
#include "HttpTransport.h"
#include "ServerStore.h"
#include "SignInThrottle.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QThreadPool>
#include <variant>

namespace qserver {

struct ServerSettings
{
    QString filesDir;
    QString publicUrl; // empty: the address the server listens on
    QByteArray appKey;
    QByteArray hmacKey;
    qint64 tokenLifetimeSeconds = 30 * 24 * 3600;
    qint64 maxUploadBytes = 20 * 1024 * 1024;
    HttpTransport::Limits http;
    SignInThrottle::Policy signIn;
    // Reverse proxies whose forwarding headers name the client.
    QList<Subnet> trustedProxies;
    int maxConversions = 2;      // at once; more get 503 with Retry-After
    int conversionSeconds = 30;  // CPU and wall-clock limit of one conversion
    bool openConversion = false; // conversions without sign-in: loopback demos and tests only
};

// The sync server's HTTP interface: login, sync by database version, update,
// remote procedure calls (sharing codes, uploads), uploaded files and the
// HTML-to-PDF conversion call.
class SyncServer
{
public:
    SyncServer(ServerStore &store, ServerSettings settings);
    ~SyncServer();
    SyncServer(const SyncServer &) = delete;
    SyncServer &operator=(const SyncServer &) = delete;

    // With a certificate and key, HTTPS only. On failure returns false with a reason.
    bool listen(const QHostAddress &address, quint16 port, const QString &certFile, const QString &keyFile,
                QString *error);
    // scheme://address:port of the listening socket.
    QString url() const;
    // Bodies above this are refused before any parsing: room for the largest
    // upload in Base64 plus the call around it.
    qint64 maxBodyBytes() const;

    struct Reply
    {
        int status = 200;
        QByteArray mimeType = "application/json; charset=utf-8";
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;

        static Reply json(const Json &value, int status = 200);
        static Reply text(const QByteArray &text, int status);
        static Reply rpcError(const QString &message, int status = 200);
    };

private:
    using AuthResult = std::variant<Account, Reply>;
    using Respond = HttpTransport::Respond;
    using Request = HttpRequest;

    std::variant<HttpResponse, qint64> checkHead(const Request &request);
    void handle(Request &&request, Respond respond);
    // Runs `then` once the request's Basic credentials, if any, are checked
    // (off the event loop, throttled); a locked account or address gets 429.
    void withBasicChecked(const Request &request, Respond respond, std::function<Reply()> then);
    void verifyBasic(const Request &request, const QByteArray &basic, const Respond &respond,
                     std::function<void(std::optional<Account>, qint64 delayMs)> done);
    void answerAfter(qint64 delayMs, const Respond &respond, const HttpResponse &response);
    static HttpResponse toResponse(const Reply &reply);

    std::optional<Reply> checkKey(const Request &request) const;
    std::optional<Reply> checkSignature(const Request &request) const;
    std::optional<Reply> checkToken(const Request &request);
    AuthResult authenticate(const Request &request);
    std::optional<Account> checkBasic(const QByteArray &header);
    QByteArray issueToken(const Account &account);
    Reply secondFactorRequired(const QByteArray &token) const;

    // Runs `act` unless the request repeats, by its Idempotency-Key, one that
    // this account already made: then the first answer is given again.
    Reply once(const Request &request, const Account &account, const std::function<Reply()> &act);

    Reply login(const Request &request);
    Reply sync(const Request &request, const QString *since);
    Reply update(const Request &request);
    Reply remoteProcedureCall(const Request &request);
    Reply call(const Account &account, const Request &request);
    // One byte range when asked for (players seek with them), else the whole file.
    Reply file(const QString &name, const std::optional<QByteArray> &rangeHeader) const;
    void convert(const Request &request, Respond respond);
    void convertInChild(const QByteArray &html, Respond respond);
    Reply conversionsBusy() const;

    Reply getSharingCode(const Account &account, const Json &data);
    Reply redeemSharingCode(const Account &account, const Json &data);
    enum class UploadKind { Image, File, Log };
    Reply upload(const Account &account, const Json &data, UploadKind kind);
    Reply getFile(const Account &account, const Json &data);
    // What an upload's answer says of the file: its address, "ID" and "Filename".
    Json uploadResult(bool image, const QString &id, const QString &name) const;

    ServerStore &m_store;
    ServerSettings m_settings;
    QString m_url;
    SignInThrottle m_throttle;
    // The verdict on the current request's Basic credentials, set only while
    // its handler runs.
    std::optional<std::optional<Account>> m_basicVerdict;
    int m_conversions = 0;
    int m_pendingHashes = 0;
    // Last members: the pool finishes its work before the rest goes, and
    // `m_life` takes the answers that are still queued with it.
    QObject m_life;
    QThreadPool m_hashing;
    HttpTransport *m_transport = nullptr;
};

} // namespace qserver

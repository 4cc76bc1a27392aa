#pragma once

#include "Authenticator.h"
#include "ClientAddress.h"
#include "ConversionRunner.h"
#include "FileServer.h"
#include "HttpTransport.h"
#include "RemoteCalls.h"
#include "ServerReply.h"
#include "ServerStore.h"
#include "SignInThrottle.h"
#include "SyncRoutes.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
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
// HTML-to-PDF conversion call. It routes each request to the part that
// answers it.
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

private:
    using Respond = HttpTransport::Respond;
    using Request = HttpRequest;

    std::variant<HttpResponse, qint64> checkHead(const Request &request);
    void handle(Request &&request, Respond respond);

    ServerSettings m_settings;
    QString m_url;
    Authenticator m_auth;
    SyncRoutes m_sync;
    RemoteCalls m_calls;
    FileServer m_files;
    ConversionRunner m_conversions;
    // Last members: the transport, which calls into the parts above, goes
    // before them; the parts keep their own queued answers and children.
    QObject m_life;
    HttpTransport *m_transport = nullptr;
};

} // namespace qserver

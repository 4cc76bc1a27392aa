#pragma once

#include "ServerStore.h"

#include <QByteArray>
#include <QHostAddress>
#include <QHttpServer>
#include <QList>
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

    void addRoutes();
    template<typename Handler>
    QHttpServerResponse guard(const QHttpServerRequest &request, Handler &&handler);

    std::optional<Reply> checkSignature(const QHttpServerRequest &request) const;
    AuthResult authenticate(const QHttpServerRequest &request);
    std::optional<Account> checkBasic(const QByteArray &header);
    QByteArray issueToken(const Account &account);
    Reply secondFactorRequired(const QByteArray &token) const;

    Reply login(const QHttpServerRequest &request);
    Reply sync(const QHttpServerRequest &request, const QString *since);
    Reply update(const QHttpServerRequest &request);
    Reply remoteProcedureCall(const QHttpServerRequest &request);
    Reply file(const QString &name) const;
    Reply convert(const QHttpServerRequest &request) const;
    Reply convertInChild(const QByteArray &html) const;

    Reply getSharingCode(const Account &account, const Json &data);
    Reply redeemSharingCode(const Account &account, const Json &data);
    enum class UploadKind { Image, File, Log };
    Reply upload(const Account &account, const Json &data, UploadKind kind);

    ServerStore &m_store;
    ServerSettings m_settings;
    QHttpServer m_http;
    QString m_url;
};

} // namespace qserver

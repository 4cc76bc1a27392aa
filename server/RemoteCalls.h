#pragma once

#include "Authenticator.h"
#include "HttpTransport.h"
#include "ServerReply.h"
#include "ServerStore.h"

#include <QString>

namespace qserver {

// The remote procedure calls: sharing codes, uploads and their addresses.
class RemoteCalls
{
public:
    struct Settings
    {
        QString filesDir;
        QString publicUrl; // without a trailing slash
        qint64 maxUploadBytes = 20 * 1024 * 1024;
    };

    RemoteCalls(ServerStore &store, Authenticator &auth, Settings settings);

    // The address uploads are named under, once it is known.
    void setPublicUrl(const QString &url);

    Reply remoteProcedureCall(const HttpRequest &request);
    Reply call(const Account &account, const HttpRequest &request);

private:
    Reply getSharingCode(const Account &account, const Json &data);
    Reply redeemSharingCode(const Account &account, const Json &data);
    enum class UploadKind { Image, File, Log };
    Reply upload(const Account &account, const Json &data, UploadKind kind);
    Reply getFile(const Account &account, const Json &data);
    // What an upload's answer says of the file: its address, "ID" and "Filename".
    Json uploadResult(bool image, const QString &id, const QString &name) const;

    ServerStore &m_store;
    Authenticator &m_auth;
    Settings m_settings;
};

} // namespace qserver

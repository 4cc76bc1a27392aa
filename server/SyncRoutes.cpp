#include "SyncRoutes.h"

#include "Idempotency.h"
#include "RequestHelpers.h"

namespace qserver {

SyncRoutes::SyncRoutes(ServerStore &store, Authenticator &auth) : m_store(store), m_auth(auth) {}

Reply SyncRoutes::sync(const HttpRequest &request, const QString *since)
{
    Authenticator::Result auth = m_auth.signedAccount(request);
    if (auto *refused = std::get_if<Reply>(&auth))
        return *refused;
    const Account &account = std::get<Account>(auth);

    qint64 from = 0;
    if (since) {
        const std::optional<qint64> asked = WireFormat::versionNumber(*since);
        if (!asked)
            return Reply::text("The database version must be a whole number", 400);
        from = *asked;
    }
    // Read the version before the records: a change committed in between is
    // then sent twice rather than never.
    const qint64 version = m_store.accountById(account.id)->databaseVersion;
    // A device ahead of the server (the server's data was replaced) gets everything.
    if (from > version)
        from = 0;
    const std::vector<StoredRecord> records = m_store.recordsSince(account.id, from);
    Reply reply;
    reply.body = WireFormat::build(version, records,
                                   [&](const QString &className) { return m_store.schema(account.id, className); });
    return reply;
}

Reply SyncRoutes::update(const HttpRequest &request)
{
    if (auto refused = m_auth.checkSignature(request))
        return *refused;
    // Changes are accepted only from a signed-in device, never on a password alone.
    if (hasHeader(request, "Authorization"))
        return Reply::text("Sign in first and send the auth token: the update call takes no password", 401);
    Authenticator::Result auth = m_auth.authenticate(request);
    if (auto *refused = std::get_if<Reply>(&auth))
        return *refused;
    const Account &account = std::get<Account>(auth);

    return answerOnce(m_store, request, account, [&] {
        IncomingDataSet dataSet;
        try {
            dataSet = WireFormat::parse(request.body());
        } catch (const BadDataSet &e) {
            return Reply::text(QByteArray("The data set was refused: ") + e.what(), 400);
        }
        const qint64 version = m_store.apply(account.id, dataSet);
        Json body = Json::object();
        body["status"] = "ok";
        body["databaseVersion"] = std::to_string(version);
        return Reply::json(body);
    });
}

} // namespace qserver

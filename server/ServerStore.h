#pragma once

#include "WireFormat.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace ombrel {
class SqliteDatabase;
}

namespace qserver {

struct Account
{
    qint64 id = 0;
    QString email;
    QString memberId;
    QString passwordHash;
    bool require2fa = false;
    qint64 databaseVersion = 0;
    qint64 createdMs = 0;
};

struct TokenInfo
{
    qint64 accountId = 0;
    qint64 expiresMs = 0;
    bool revoked = false;
    bool secondFactorPending = false;
};

struct SharingCode
{
    QString code;
    qint64 accountId = 0;
    QString className;
    QString recordId;
    bool redeemed = false;
};

// The answer given to a request that carried an idempotency key, kept so that
// a repeat of the same request gets it again instead of acting twice.
struct StoredAnswer
{
    QByteArray fingerprint; // of the request it answered
    int status = 200;
    QByteArray contentType;
    QByteArray body; // JSON or plain text, UTF-8
};

// An uploaded file as the store knows it.
struct Upload
{
    QString kind; // "image", "file" or "log"
    QString fileName; // relative to the files folder (logs: its "logs" folder)
};

class AccountExists : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The server's own SQLite file: accounts, tokens, each account's records,
// schemas and database version, sharing codes and uploads. WAL mode and a
// busy timeout let the command-line tools work while the server runs.
class ServerStore
{
public:
    explicit ServerStore(const QString &path);
    ~ServerStore();
    ServerStore(const ServerStore &) = delete;
    ServerStore &operator=(const ServerStore &) = delete;

    // E-mail addresses are matched ignoring case.
    std::optional<Account> accountByEmail(const QString &email);
    std::optional<Account> accountById(qint64 id);
    Account createAccount(const QString &email, const QString &passwordHash, bool require2fa);

    void setPasswordHash(qint64 accountId, const QString &passwordHash);
    // Removes the account with its records, schemas, tokens, sharing codes and
    // upload rows; returns the uploaded files' paths relative to the files
    // folder, for the caller to remove.
    QStringList deleteAccount(qint64 accountId);
    // One line of the administration log kept in the database.
    void logAdministration(const QString &action, const QString &email);

    void addToken(qint64 accountId, const QByteArray &digest, qint64 expiresMs, bool secondFactorPending);
    std::optional<TokenInfo> token(const QByteArray &digest);
    int revokeTokens(qint64 accountId);
    void dropTokensExpiredBefore(qint64 ms);

    // Stores the records last-write-wins and the schemas as the account's
    // latest; one new database version for the whole set when anything
    // changed. Returns the account's database version afterwards.
    qint64 apply(qint64 accountId, const IncomingDataSet &dataSet);

    // Records whose version is above `since`, ordered by version, class and ID.
    std::vector<StoredRecord> recordsSince(qint64 accountId, qint64 since);
    // All records, ordered by class and ID.
    std::vector<StoredRecord> allRecords(qint64 accountId);
    std::optional<StoredRecord> record(qint64 accountId, const QString &className, const QString &id);
    std::optional<Json> schema(qint64 accountId, const QString &className);

    // Stores a new code; false when it is already taken.
    bool addSharingCode(const SharingCode &code);
    // Copies the shared record into `redeemer` under `newId` and marks the code
    // used, in one transaction. Throws std::invalid_argument with a message for
    // the caller when the code cannot be redeemed.
    void redeemSharingCode(const QString &code, qint64 redeemer, const QString &newId);

    std::optional<StoredAnswer> storedAnswer(qint64 accountId, const QString &key);
    // Also forgets the answers older than `keepMs`.
    void rememberAnswer(qint64 accountId, const QString &key, const StoredAnswer &answer, qint64 keepMs);

    void addUpload(const QString &uploadId, qint64 accountId, const QString &kind, const QString &fileName,
                   qint64 size, const QString &message);
    // The upload `uploadId` of `accountId`; none when it is another account's or unknown.
    std::optional<Upload> upload(qint64 accountId, const QString &uploadId);

private:
    template<typename F>
    auto inTransaction(F &&work);
    void createTables();
    Account accountFromRow(const QList<QVariant> &row) const;
    std::vector<StoredRecord> recordsFrom(const QString &sql, const QList<QVariant> &params);
    void writeRecord(qint64 accountId, const StoredRecord &record);
    void storeSchema(qint64 accountId, const QString &className, const Json &fields);

    std::unique_ptr<ombrel::SqliteDatabase> m_db;
};

} // namespace qserver

/*
 * Keeps accounts and what belongs to them in one SQLite database. Each account has a version
 * counter: changed records are written under its next number, and recordsSince gives the rows
 * above a given number. A deleted record stays as a row with its own state, so that the deletion
 * can be passed on like a change. Methods that read and then write do both inside inTransaction,
 * which takes the write lock at the start and rolls back on an exception. The helpers called
 * within such work open no transaction of their own, since SQLite does not nest BEGIN.
 */
#include "ServerStore.h"

#include "Crypto.h"
#include "SqliteDatabase.h"
#include "Utf8.h"

#include <QDateTime>
#include <stdexcept>

namespace qserver {

using ombrel::SqliteDatabase;

namespace {

// These texts are stored in records.state, and RemoteCalls compares with the same spelling. A
// changed spelling would no longer match the rows already written.
const QString deleted = QStringLiteral("DELETED");
const QString synced = QStringLiteral("SYNCED");

Json parseStored(const QVariant &text)
{
    const QByteArray bytes = text.toString().toUtf8();
    // With exceptions turned off, broken text gives a discarded value, which is not an object.
    // NULL, damaged and non-object texts thus all read as an empty object instead of failing the
    // whole query.
    Json value = Json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    return value.is_object() ? value : Json::object();
}

QString dump(const Json &value)
{
    return ombrel::utf8Text(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The fields a record holds after a device sends it: what the device's schema
// knows comes from the device (absent means cleared); fields it does not know
// stay as they were.
Json mergedFields(const Json &old, const WireRecord &incoming)
{
    // With old {a:1, b:2, c:3}, a sender that knows a and b, and incoming {a:5}, the result is
    // {a:5, c:3}: a is replaced, b is cleared and c is kept.
    Json merged = Json::object();
    for (auto it = old.begin(); it != old.end(); ++it) {
        const QString name = ombrel::utf8Text(it.key());
        // A sender without a field list counts as knowing no field, so what is stored stays and
        // nothing is cleared.
        if (!incoming.senderFields || !incoming.senderFields->contains(name))
            merged[it.key()] = it.value();
        else if (incoming.values.contains(it.key()))
            merged[it.key()] = incoming.values.at(it.key());
    }
    // Adds the fields the stored record did not have; names already settled above are left alone.
    for (auto it = incoming.values.begin(); it != incoming.values.end(); ++it) {
        if (!merged.contains(it.key()))
            merged[it.key()] = it.value();
    }
    return merged;
}

} // namespace

ServerStore::ServerStore(const QString &path) : m_db(std::make_unique<SqliteDatabase>(path))
{
    m_db->execute(QStringLiteral("PRAGMA journal_mode=WAL"));
    // SQLite keeps this setting per connection, not in the file, so it is needed at each opening.
    // It has no effect inside a transaction and therefore comes before createTables.
    m_db->execute(QStringLiteral("PRAGMA foreign_keys=ON"));
    createTables();
}

ServerStore::~ServerStore() = default;

// Runs `work`, commits and hands on its result. A plain return commits, even a `return false`; it
// takes an exception to undo the work. As the return type is deduced, this definition must stand
// above the methods that use it.
template<typename F>
auto ServerStore::inTransaction(F &&work)
{
    // IMMEDIATE: take the write lock first, so a read-then-write never fails
    // half-way when another process writes.
    m_db->execute(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            m_db->commit();
        } else {
            // The result is held until the commit has succeeded, so a caller never gets a value
            // from work that was not stored.
            auto result = work();
            m_db->commit();
            return result;
        }
    } catch (...) {
        // SQLite ends the transaction itself on some errors, such as a full disk. A rollback would
        // then fail and hide the first exception, which is the one to pass on.
        if (m_db->inTransaction())
            m_db->rollback();
        throw;
    }
}

void ServerStore::createTables()
{
    // IF NOT EXISTS leaves a table that is already there as it is, so a column added to these
    // texts does not reach an existing database.
    const QStringList statements{
        "CREATE TABLE IF NOT EXISTS accounts("
        " id INTEGER PRIMARY KEY,"
        " email TEXT NOT NULL UNIQUE,"
        " password_hash TEXT NOT NULL,"
        " member_id TEXT NOT NULL UNIQUE,"
        " require_2fa INTEGER NOT NULL DEFAULT 0,"
        " db_version INTEGER NOT NULL DEFAULT 0,"
        " created_ms INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS tokens("
        " digest TEXT PRIMARY KEY,"
        " account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
        " expires_ms INTEGER NOT NULL,"
        " revoked INTEGER NOT NULL DEFAULT 0,"
        " second_factor_pending INTEGER NOT NULL DEFAULT 0)",
        "CREATE INDEX IF NOT EXISTS tokens_by_account ON tokens(account_id)",
        "CREATE TABLE IF NOT EXISTS records("
        " account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
        " class TEXT NOT NULL,"
        " record_id TEXT NOT NULL,"
        " state TEXT NOT NULL,"
        " version INTEGER NOT NULL,"
        " fields TEXT NOT NULL,"
        " PRIMARY KEY(account_id, class, record_id))",
        "CREATE INDEX IF NOT EXISTS records_by_version ON records(account_id, version)",
        "CREATE TABLE IF NOT EXISTS schemas("
        " account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
        " class TEXT NOT NULL,"
        " fields TEXT NOT NULL,"
        " PRIMARY KEY(account_id, class))",
        "CREATE TABLE IF NOT EXISTS sharing_codes("
        " code TEXT PRIMARY KEY,"
        " account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
        " class TEXT NOT NULL,"
        " record_id TEXT NOT NULL,"
        " created_ms INTEGER NOT NULL,"
        " redeemed_by INTEGER REFERENCES accounts(id) ON DELETE SET NULL,"
        " redeemed_ms INTEGER)",
        "CREATE TABLE IF NOT EXISTS administration_log("
        " at_ms INTEGER NOT NULL,"
        " action TEXT NOT NULL,"
        " email TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS uploads("
        " upload_id TEXT PRIMARY KEY,"
        " account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
        " kind TEXT NOT NULL,"
        " file_name TEXT NOT NULL UNIQUE,"
        " size INTEGER NOT NULL,"
        " message TEXT,"
        " created_ms INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS idempotency_keys("
        " account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
        " key_text TEXT NOT NULL,"
        " fingerprint TEXT NOT NULL,"
        " status INTEGER NOT NULL,"
        " content_type TEXT NOT NULL,"
        " body TEXT NOT NULL,"
        " created_ms INTEGER NOT NULL,"
        " PRIMARY KEY(account_id, key_text))",
        "CREATE INDEX IF NOT EXISTS idempotency_keys_by_age ON idempotency_keys(created_ms)",
    };
    // One transaction for all statements: a failure part of the way leaves none of this run's
    // tables behind.
    inTransaction([&] {
        for (const QString &sql : statements)
            m_db->execute(sql);
    });
}

// Reads by position, so the column lists in accountByEmail and accountById must keep this order:
// id, email, member_id, password_hash, require_2fa, db_version, created_ms.
Account ServerStore::accountFromRow(const QList<QVariant> &row) const
{
    Account a;
    a.id = row[0].toLongLong();
    a.email = row[1].toString();
    a.memberId = row[2].toString();
    a.passwordHash = row[3].toString();
    a.require2fa = row[4].toLongLong() != 0;
    a.databaseVersion = row[5].toLongLong();
    a.createdMs = row[6].toLongLong();
    return a;
}

// The address is trimmed and lower-cased just as createAccount stores it; a difference between the
// two would make accounts impossible to find.
std::optional<Account> ServerStore::accountByEmail(const QString &email)
{
    const auto result = m_db->select(
        QStringLiteral("SELECT id, email, member_id, password_hash, require_2fa, db_version, created_ms"
                       " FROM accounts WHERE email = ?"),
        {email.trimmed().toLower()});
    if (result.rows.isEmpty())
        return std::nullopt;
    return accountFromRow(result.rows.first());
}

std::optional<Account> ServerStore::accountById(qint64 id)
{
    const auto result = m_db->select(
        QStringLiteral("SELECT id, email, member_id, password_hash, require_2fa, db_version, created_ms"
                       " FROM accounts WHERE id = ?"),
        {id});
    if (result.rows.isEmpty())
        return std::nullopt;
    return accountFromRow(result.rows.first());
}

Account ServerStore::createAccount(const QString &email, const QString &passwordHash, bool require2fa)
{
    return inTransaction([&] {
        const QString normalised = email.trimmed().toLower();
        // Looked up first so that the caller gets AccountExists and not a bare constraint error.
        // The write lock is already held, so no other process can add the address between this
        // check and the insert.
        if (!m_db->select(QStringLiteral("SELECT 1 FROM accounts WHERE email = ?"), {normalised}).rows.isEmpty())
            throw AccountExists("an account with this e-mail address exists");
        // Member IDs are URL-safe; a clash is retried rather than trusted to chance.
        QString memberId;
        do {
            memberId = crypto::randomText(20, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
        } while (!m_db->select(QStringLiteral("SELECT 1 FROM accounts WHERE member_id = ?"), {memberId}).rows.isEmpty());
        m_db->execute(QStringLiteral("INSERT INTO accounts(email, password_hash, member_id, require_2fa, db_version,"
                                     " created_ms) VALUES(?, ?, ?, ?, 0, ?)"),
                      {normalised, passwordHash, memberId, require2fa ? 1 : 0, QDateTime::currentMSecsSinceEpoch()});
        // Reads back the row inserted above, which this connection sees before the commit, so the
        // optional has a value here.
        return *accountByEmail(normalised);
    });
}

void ServerStore::setPasswordHash(qint64 accountId, const QString &passwordHash)
{
    m_db->execute(QStringLiteral("UPDATE accounts SET password_hash = ? WHERE id = ?"), {passwordHash, accountId});
}

// Returns the paths of the account's uploads, relative to the files folder, for example "logs/"
// before a log's name and the bare name for an image. No file is touched here.
QStringList ServerStore::deleteAccount(qint64 accountId)
{
    return inTransaction([&] {
        // The names are collected before the rows that hold them are deleted.
        QStringList files;
        const auto uploads =
            m_db->select(QStringLiteral("SELECT kind, file_name FROM uploads WHERE account_id = ?"), {accountId});
        for (const auto &row : uploads.rows)
            files << (row[0].toString() == QLatin1String("log") ? QStringLiteral("logs/") : QString())
                         + row[1].toString();
        // Spelled out rather than left to ON DELETE CASCADE, which a file
        // opened without foreign keys would skip.
        for (const char *table : {"tokens", "records", "schemas", "sharing_codes", "uploads", "idempotency_keys"})
            m_db->execute(QStringLiteral("DELETE FROM %1 WHERE account_id = ?").arg(QLatin1String(table)), {accountId});
        m_db->execute(QStringLiteral("UPDATE sharing_codes SET redeemed_by = NULL WHERE redeemed_by = ?"), {accountId});
        // Comes last, when the rows that refer to the account are gone. The administration log has
        // no account column and keeps its entries.
        m_db->execute(QStringLiteral("DELETE FROM accounts WHERE id = ?"), {accountId});
        return files;
    });
}

void ServerStore::logAdministration(const QString &action, const QString &email)
{
    m_db->execute(QStringLiteral("INSERT INTO administration_log(at_ms, action, email) VALUES(?, ?, ?)"),
                  {QDateTime::currentMSecsSinceEpoch(), action, email});
}

// A plain INSERT: adding a digest that is already stored fails on the primary key and leaves the
// earlier token's expiry and flags as they were.
void ServerStore::addToken(qint64 accountId, const QByteArray &digest, qint64 expiresMs, bool secondFactorPending)
{
    m_db->execute(QStringLiteral("INSERT INTO tokens(digest, account_id, expires_ms, revoked, second_factor_pending)"
                                 " VALUES(?, ?, ?, 0, ?)"),
                  {QString::fromLatin1(digest), accountId, expiresMs, secondFactorPending ? 1 : 0});
}

// Expired, revoked and half-authenticated tokens are returned as well; the caller has to judge
// them by the fields of TokenInfo.
std::optional<TokenInfo> ServerStore::token(const QByteArray &digest)
{
    const auto result = m_db->select(
        QStringLiteral("SELECT digest, account_id, expires_ms, revoked, second_factor_pending FROM tokens WHERE digest = ?"),
        {QString::fromLatin1(digest)});
    if (result.rows.isEmpty())
        return std::nullopt;
    const auto &row = result.rows.first();
    if (!crypto::equalConstantTime(row[0].toString().toLatin1(), digest))
        return std::nullopt;
    TokenInfo t;
    t.accountId = row[1].toLongLong();
    t.expiresMs = row[2].toLongLong();
    t.revoked = row[3].toLongLong() != 0;
    t.secondFactorPending = row[4].toLongLong() != 0;
    return t;
}

int ServerStore::revokeTokens(qint64 accountId)
{
    return inTransaction([&] {
        // Counted before the update, after which no row would match. With three tokens of which
        // one is already revoked, the answer is 2. Expired tokens that have not been dropped yet
        // are counted too.
        const auto count = m_db->select(
            QStringLiteral("SELECT COUNT(*) FROM tokens WHERE account_id = ? AND revoked = 0"), {accountId});
        m_db->execute(QStringLiteral("UPDATE tokens SET revoked = 1 WHERE account_id = ?"), {accountId});
        return int(count.rows.first().first().toLongLong());
    });
}

void ServerStore::dropTokensExpiredBefore(qint64 ms)
{
    // A token that expires exactly at `ms` stays.
    m_db->execute(QStringLiteral("DELETE FROM tokens WHERE expires_ms < ?"), {ms});
}

// Holds one row per account, class and ID, so a write replaces the earlier state, version and
// fields. The account's db_version is not moved here: the caller must store the number it put in
// r.version.
void ServerStore::writeRecord(qint64 accountId, const StoredRecord &r)
{
    m_db->execute(QStringLiteral("INSERT INTO records(account_id, class, record_id, state, version, fields)"
                                 " VALUES(?, ?, ?, ?, ?, ?)"
                                 " ON CONFLICT(account_id, class, record_id) DO UPDATE SET"
                                 " state = excluded.state, version = excluded.version, fields = excluded.fields"),
                  {accountId, r.className, r.id, r.state, r.version, dump(r.fields)});
}

// Replaces the stored field list as a whole, without merging and without a new version.
void ServerStore::storeSchema(qint64 accountId, const QString &className, const Json &fields)
{
    m_db->execute(QStringLiteral("INSERT INTO schemas(account_id, class, fields) VALUES(?, ?, ?)"
                                 " ON CONFLICT(account_id, class) DO UPDATE SET fields = excluded.fields"),
                  {accountId, className, dump(fields)});
}

// Applies a device's schemas and records as one unit and returns the account's version afterwards.
// With db_version 7 and two changed records, both get version 8 and 8 is returned. If nothing
// differs from what is stored, the records keep their versions and 7 is returned.
qint64 ServerStore::apply(qint64 accountId, const IncomingDataSet &dataSet)
{
    return inTransaction([&] {
        const auto versionRow =
            m_db->select(QStringLiteral("SELECT db_version FROM accounts WHERE id = ?"), {accountId});
        if (versionRow.rows.isEmpty())
            throw std::runtime_error("no such account");
        const qint64 current = versionRow.rows.first().first().toLongLong();
        const qint64 next = current + 1;
        bool changed = false;

        // Schemas are stored even if no record changes, and do not count as a change themselves.
        for (const WireSchema &s : dataSet.schemas)
            storeSchema(accountId, s.name, s.fields);

        for (const WireRecord &in : dataSet.records) {
            // Read afresh for each record, so if a data set holds the same record twice, the
            // second is merged with what the first one wrote.
            const std::optional<StoredRecord> old = record(accountId, in.className, in.id);
            StoredRecord out;
            out.className = in.className;
            out.id = in.id;
            out.version = next;
            if (in.deleted) {
                // Deleting what is already deleted is no change: without this,
                // a device that echoes deletions back would bump versions forever.
                if (old && old->state == deleted)
                    continue;
                // The old fields are not carried over, so the write below drops them. A deletion
                // of a record the account does not have gets a row as well.
                out.state = deleted;
            } else {
                out.state = synced;
                // A record that comes back after its deletion starts from empty fields, with
                // nothing of its earlier content.
                out.fields = mergedFields(old && old->state != deleted ? old->fields : Json::object(), in);
                // Equal content keeps its old version. Otherwise a device that sends everything
                // again would make all records look new to the others.
                if (old && old->state == synced && old->fields == out.fields)
                    continue;
            }
            writeRecord(accountId, out);
            changed = true;
        }

        if (!changed)
            return current;
        // Stored in the same transaction as the records, so no reader finds the new number without
        // the rows that belong to it.
        m_db->execute(QStringLiteral("UPDATE accounts SET db_version = ? WHERE id = ?"), {next, accountId});
        return next;
    });
}

// Shared by the record queries. Each must select class, record_id, state, version and fields in
// this order, as the columns are read by position.
std::vector<StoredRecord> ServerStore::recordsFrom(const QString &sql, const QList<QVariant> &params)
{
    std::vector<StoredRecord> out;
    const auto result = m_db->select(sql, params);
    out.reserve(size_t(result.rows.size()));
    for (const auto &row : result.rows) {
        StoredRecord r;
        r.className = row[0].toString();
        r.id = row[1].toString();
        r.state = row[2].toString();
        r.version = row[3].toLongLong();
        r.fields = parseStored(row[4]);
        out.push_back(std::move(r));
    }
    return out;
}

// `since` itself is left out: 7 gives versions 8 and up, and 0 gives all records, as the first
// version handed out is 1. Deleted records are included, which is how another device learns of a
// deletion.
std::vector<StoredRecord> ServerStore::recordsSince(qint64 accountId, qint64 since)
{
    return recordsFrom(QStringLiteral("SELECT class, record_id, state, version, fields FROM records"
                                      " WHERE account_id = ? AND version > ? ORDER BY version, class, record_id"),
                       {accountId, since});
}

// Includes deleted records; a caller that wants the living ones must look at the state.
std::vector<StoredRecord> ServerStore::allRecords(qint64 accountId)
{
    return recordsFrom(QStringLiteral("SELECT class, record_id, state, version, fields FROM records"
                                      " WHERE account_id = ? ORDER BY class, record_id"),
                       {accountId});
}

// The three columns are the table's primary key, so there is at most one row. It may be a deleted
// one, and the callers check the state for that.
std::optional<StoredRecord> ServerStore::record(qint64 accountId, const QString &className, const QString &id)
{
    auto found = recordsFrom(QStringLiteral("SELECT class, record_id, state, version, fields FROM records"
                                            " WHERE account_id = ? AND class = ? AND record_id = ?"),
                             {accountId, className, id});
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

// A stored text that is not a JSON array counts as no schema, so redeemSharingCode replaces it
// with the owner's if there is one.
std::optional<Json> ServerStore::schema(qint64 accountId, const QString &className)
{
    const auto result = m_db->select(QStringLiteral("SELECT fields FROM schemas WHERE account_id = ? AND class = ?"),
                                     {accountId, className});
    if (result.rows.isEmpty())
        return std::nullopt;
    const QByteArray bytes = result.rows.first().first().toString().toUtf8();
    Json fields = Json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (!fields.is_array())
        return std::nullopt;
    return fields;
}

bool ServerStore::addSharingCode(const SharingCode &code)
{
    return inTransaction([&] {
        // A clash is reported as false and not as a constraint error, so that the caller can draw
        // another code. Redeemed codes stay in the table and count as taken too.
        if (!m_db->select(QStringLiteral("SELECT 1 FROM sharing_codes WHERE code = ?"), {code.code}).rows.isEmpty())
            return false;
        m_db->execute(QStringLiteral("INSERT INTO sharing_codes(code, account_id, class, record_id, created_ms)"
                                     " VALUES(?, ?, ?, ?, ?)"),
                      {code.code, code.accountId, code.className, code.recordId, QDateTime::currentMSecsSinceEpoch()});
        return true;
    });
}

// Copies the shared record into the redeemer's account under `newId`. The checks throw
// invalid_argument, whose text RemoteCalls shows to the client, and the exception also rolls the
// transaction back.
void ServerStore::redeemSharingCode(const QString &code, qint64 redeemer, const QString &newId)
{
    inTransaction([&] {
        const auto found = m_db->select(
            QStringLiteral("SELECT account_id, class, record_id FROM sharing_codes WHERE code = ? AND redeemed_by IS NULL"),
            {code});
        if (found.rows.isEmpty())
            throw std::invalid_argument("That sharing code is not valid or has already been used");
        const qint64 owner = found.rows.first()[0].toLongLong();
        const QString className = found.rows.first()[1].toString();
        const QString recordId = found.rows.first()[2].toString();
        if (owner == redeemer)
            throw std::invalid_argument("A sharing code cannot be redeemed by the account that made it");
        // The record is read now and not when the code was made, so the copy holds the owner's
        // latest fields, and a form deleted in the meantime is refused.
        const std::optional<StoredRecord> source = record(owner, className, recordId);
        if (!source || source->state == deleted)
            throw std::invalid_argument("The shared form no longer exists");

        // Counts as one change in the redeemer's account: with db_version 4 the copy gets version
        // 5, and recordsSince(4) delivers it to the devices. The redeemer's account must exist,
        // since the row is read without a check.
        const qint64 next =
            m_db->select(QStringLiteral("SELECT db_version FROM accounts WHERE id = ?"), {redeemer})
                .rows.first()
                .first()
                .toLongLong()
            + 1;
        // Class and fields are the owner's; ID, state and version are set anew. From here on the
        // two records are separate, and a change to one does not reach the other.
        StoredRecord copy = *source;
        copy.id = newId;
        copy.state = synced;
        copy.version = next;
        writeRecord(redeemer, copy);
        // The redeemer's devices must be able to read the copy's fields.
        if (!schema(redeemer, className)) {
            // Done only where the redeemer has no readable schema for the class; one that is there
            // stays, even if it lists other fields.
            if (const auto ownerSchema = schema(owner, className))
                storeSchema(redeemer, className, *ownerSchema);
        }
        m_db->execute(QStringLiteral("UPDATE accounts SET db_version = ? WHERE id = ?"), {next, redeemer});
        // Marked in the same transaction as the copy is written, so neither is stored without the
        // other.
        m_db->execute(QStringLiteral("UPDATE sharing_codes SET redeemed_by = ?, redeemed_ms = ? WHERE code = ?"),
                      {redeemer, QDateTime::currentMSecsSinceEpoch(), code});
    });
}

// Age is not looked at here: an entry counts until rememberAnswer clears it out. Comparing the
// fingerprint is left to answerOnce.
std::optional<StoredAnswer> ServerStore::storedAnswer(qint64 accountId, const QString &key)
{
    const auto result = m_db->select(QStringLiteral("SELECT fingerprint, status, content_type, body FROM idempotency_keys"
                                                    " WHERE account_id = ? AND key_text = ?"),
                                     {accountId, key});
    if (result.rows.isEmpty())
        return std::nullopt;
    const auto &row = result.rows.first();
    return StoredAnswer{row[0].toString().toLatin1(), int(row[1].toLongLong()), row[2].toString().toLatin1(),
                        row[3].toString().toUtf8()};
}

void ServerStore::rememberAnswer(qint64 accountId, const QString &key, const StoredAnswer &answer, qint64 keepMs)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    inTransaction([&] {
        // Clears old entries of all accounts, not just this one, so the table is trimmed whenever
        // an answer is kept. With a keepMs of 86400000, entries made more than 24 hours before
        // `now` go.
        m_db->execute(QStringLiteral("DELETE FROM idempotency_keys WHERE created_ms < ?"), {now - keepMs});
        // OR REPLACE lets a later answer take the place of one under the same key instead of
        // failing on the primary key. The body is stored as text, which preserves UTF-8 but not
        // arbitrary bytes.
        m_db->execute(QStringLiteral("INSERT OR REPLACE INTO idempotency_keys(account_id, key_text, fingerprint, status,"
                                     " content_type, body, created_ms) VALUES(?, ?, ?, ?, ?, ?, ?)"),
                      {accountId, key, QString::fromLatin1(answer.fingerprint), answer.status,
                       QString::fromLatin1(answer.contentType), QString::fromUtf8(answer.body), now});
    });
}

void ServerStore::addUpload(const QString &uploadId, qint64 accountId, const QString &kind, const QString &fileName,
                            qint64 size, const QString &message)
{
    // An empty message is stored as NULL. A repeated upload ID or file name fails on the table's
    // constraints and does not overwrite the earlier upload.
    m_db->execute(QStringLiteral("INSERT INTO uploads(upload_id, account_id, kind, file_name, size, message, created_ms)"
                                 " VALUES(?, ?, ?, ?, ?, ?, ?)"),
                  {uploadId, accountId, kind, fileName, size, message.isEmpty() ? QVariant() : QVariant(message),
                   QDateTime::currentMSecsSinceEpoch()});
}

// The account is part of the condition, so another account's upload gives none, just as an unknown
// ID does.
std::optional<Upload> ServerStore::upload(qint64 accountId, const QString &uploadId)
{
    const auto result = m_db->select(
        QStringLiteral("SELECT kind, file_name FROM uploads WHERE upload_id = ? AND account_id = ?"), {uploadId, accountId});
    if (result.rows.isEmpty())
        return std::nullopt;
    const auto &row = result.rows.first();
    return Upload{row[0].toString(), row[1].toString()};
}

} // namespace qserver

#pragma once

#include <QHash>
#include <QHostAddress>
#include <QString>

namespace qserver {

// Slows down repeated failed sign-ins so that passwords cannot be guessed at
// the speed of the hashing, without letting a stranger lock an account out:
// - one address guessing at one account waits longer after each failure
//   beyond the free ones (doubling, up to a cap); only that address waits;
// - one address failing across many accounts waits the same way;
// - failures at one account from many addresses only hold back the refusals,
//   never a right password.
// A right password from an address without failures is always let through.
class SignInThrottle
{
public:
    struct Policy
    {
        int freeFailures = 5;           // per account and address, before waits begin
        int addressFailures = 20;       // per address over all accounts, before it waits
        qint64 windowMs = 15 * 60'000;  // failures older than this are forgotten
        qint64 firstWaitMs = 1'000;     // doubled with each further failure
        qint64 maxWaitMs = 5 * 60'000;
        qint64 maxHoldMs = 5'000;       // longest a refusal is held back
    };

    explicit SignInThrottle(Policy policy) : m_policy(policy) {}

    // 0 when this address may try this account now, otherwise milliseconds to wait.
    qint64 lockedFor(const QString &account, const QHostAddress &peer, qint64 nowMs);
    // An attempt let through and now being checked; ended by failed() or
    // succeeded(). Attempts in flight count, so that many sent at once are
    // not all checked before the first failure is known.
    void begin(const QString &account, const QHostAddress &peer, qint64 nowMs);
    // Counts a failure; returns how long to hold back the refusal.
    qint64 failed(const QString &account, const QHostAddress &peer, qint64 nowMs);
    // A right password clears this address's count for the account, and the
    // account's own.
    void succeeded(const QString &account, const QHostAddress &peer);

private:
    struct Entry
    {
        int failures = 0;
        int pending = 0;   // attempts being checked
        qint64 lastMs = 0; // the latest failure
        qint64 waitUntilMs = 0;
    };
    qint64 waitFor(QHash<QString, Entry> &table, const QString &key, int free, qint64 nowMs);
    // The entry of `key`, made if needed; null only when the table is full of
    // entries that must be kept.
    Entry *slot(QHash<QString, Entry> &table, const QString &key, qint64 nowMs);
    // Counts a failure under `key`; null when it cannot be kept.
    Entry *count(QHash<QString, Entry> &table, const QString &key, qint64 nowMs);
    void settle(QHash<QString, Entry> &table, const QString &key);
    bool forgettable(const Entry &entry, qint64 nowMs) const;
    void prune(QHash<QString, Entry> &table, qint64 nowMs);
    qint64 waitAfter(int failures, int free) const;

    Policy m_policy;
    QHash<QString, Entry> m_pairs;     // account and address
    QHash<QString, Entry> m_addresses; // address, over all accounts
    QHash<QString, Entry> m_accounts;  // account, over all addresses
};

} // namespace qserver

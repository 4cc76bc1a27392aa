#pragma once

#include <QHash>
#include <QHostAddress>
#include <QString>

namespace qserver {

// Slows down and then refuses repeated failed sign-ins, counted per account
// and per client address, so that passwords cannot be guessed at the speed
// of the hashing and one address cannot guess across many accounts.
class SignInThrottle
{
public:
    struct Policy
    {
        int freeFailures = 3;           // answered without delay
        int accountFailures = 5;        // then the account is locked for `lockoutMs`
        int addressFailures = 20;       // then the address is locked for `lockoutMs`
        qint64 windowMs = 15 * 60'000;  // failures older than this are forgotten
        qint64 lockoutMs = 5 * 60'000;
        qint64 delayStepMs = 1'000;     // added per failure beyond the free ones
        qint64 maxDelayMs = 5'000;
    };

    explicit SignInThrottle(Policy policy) : m_policy(policy) {}

    // 0 when a sign-in may be tried now, otherwise milliseconds to wait.
    qint64 lockedFor(const QString &account, const QHostAddress &peer, qint64 nowMs);
    // Counts a failure; returns how long to hold back the refusal.
    qint64 failed(const QString &account, const QHostAddress &peer, qint64 nowMs);
    // A correct password clears the account's count.
    void succeeded(const QString &account);

private:
    struct Entry
    {
        int failures = 0;
        qint64 firstMs = 0;
        qint64 lockedUntilMs = 0;
    };
    qint64 lockedFor(QHash<QString, Entry> &table, const QString &key, qint64 nowMs);
    int count(QHash<QString, Entry> &table, const QString &key, int lockAt, qint64 nowMs);
    void prune(QHash<QString, Entry> &table, qint64 nowMs);

    Policy m_policy;
    QHash<QString, Entry> m_accounts;
    QHash<QString, Entry> m_addresses;
};

} // namespace qserver

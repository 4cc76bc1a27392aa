#include "SignInThrottle.h"

namespace qserver {

namespace {

constexpr qsizetype maxEntries = 100'000; // bounds memory under a flood of made-up names

QString addressKey(const QHostAddress &peer)
{
    // An IPv6 client holds a whole /64: count it as one.
    if (peer.protocol() == QAbstractSocket::IPv6Protocol && !peer.toIPv4Address()) {
        Q_IPV6ADDR a = peer.toIPv6Address();
        for (int i = 8; i < 16; ++i)
            a[i] = 0;
        return QHostAddress(a).toString();
    }
    return QHostAddress(peer.toIPv4Address()).toString();
}

QString accountKey(const QString &account)
{
    return account.trimmed().toLower();
}

QString pairKey(const QString &account, const QHostAddress &peer)
{
    return accountKey(account) + QLatin1Char('\n') + addressKey(peer);
}

} // namespace

qint64 SignInThrottle::waitAfter(int failures, int free) const
{
    const int beyond = failures - free; // 0 at the last free failure's successor
    if (beyond < 0)
        return 0;
    qint64 wait = m_policy.firstWaitMs;
    for (int i = 0; i < beyond && wait < m_policy.maxWaitMs; ++i)
        wait *= 2;
    return qMin(wait, m_policy.maxWaitMs);
}

bool SignInThrottle::forgettable(const Entry &entry, qint64 nowMs) const
{
    // Quiet for a whole window since the latest failure, and nothing in flight.
    return entry.pending == 0 && entry.waitUntilMs <= nowMs && nowMs - entry.lastMs > m_policy.windowMs;
}

qint64 SignInThrottle::waitFor(QHash<QString, Entry> &table, const QString &key, int free, qint64 nowMs)
{
    const auto it = table.find(key);
    if (it == table.end())
        return 0;
    if (it->waitUntilMs > nowMs)
        return it->waitUntilMs - nowMs;
    // Once it has failed, an address checks no more at once than its free
    // attempts allow (a burst of right passwords is never held up).
    if (it->pending > 0 && it->failures > 0 && it->failures + it->pending >= free)
        return m_policy.firstWaitMs;
    if (forgettable(*it, nowMs))
        table.erase(it);
    return 0;
}

qint64 SignInThrottle::lockedFor(const QString &account, const QHostAddress &peer, qint64 nowMs)
{
    return qMax(waitFor(m_pairs, pairKey(account, peer), m_policy.freeFailures, nowMs),
                waitFor(m_addresses, addressKey(peer), m_policy.addressFailures, nowMs));
}

void SignInThrottle::prune(QHash<QString, Entry> &table, qint64 nowMs)
{
    if (table.size() < maxEntries)
        return;
    for (auto it = table.begin(); it != table.end();) {
        if (forgettable(*it, nowMs))
            it = table.erase(it);
        else
            ++it;
    }
    // Still full under a flood: make room from entries that hold back nobody now.
    for (auto it = table.begin(); table.size() >= maxEntries && it != table.end();) {
        if (it->pending == 0 && it->waitUntilMs <= nowMs)
            it = table.erase(it);
        else
            ++it;
    }
}

SignInThrottle::Entry *SignInThrottle::slot(QHash<QString, Entry> &table, const QString &key, qint64 nowMs)
{
    auto it = table.find(key);
    if (it != table.end())
        return &*it;
    prune(table, nowMs);
    if (table.size() >= maxEntries)
        return nullptr;
    return &*table.insert(key, Entry{0, 0, nowMs, 0});
}

SignInThrottle::Entry *SignInThrottle::count(QHash<QString, Entry> &table, const QString &key, qint64 nowMs)
{
    Entry *entry = slot(table, key, nowMs);
    if (!entry)
        return nullptr;
    if (entry->waitUntilMs <= nowMs && nowMs - entry->lastMs > m_policy.windowMs)
        entry->failures = 0; // quiet for a whole window: a fresh start
    ++entry->failures;
    entry->lastMs = nowMs;
    return entry;
}

void SignInThrottle::begin(const QString &account, const QHostAddress &peer, qint64 nowMs)
{
    if (Entry *pair = slot(m_pairs, pairKey(account, peer), nowMs))
        ++pair->pending;
    if (Entry *address = slot(m_addresses, addressKey(peer), nowMs))
        ++address->pending;
}

void SignInThrottle::settle(QHash<QString, Entry> &table, const QString &key)
{
    const auto it = table.find(key);
    if (it != table.end() && it->pending > 0)
        --it->pending;
}

qint64 SignInThrottle::failed(const QString &account, const QHostAddress &peer, qint64 nowMs)
{
    settle(m_pairs, pairKey(account, peer));
    settle(m_addresses, addressKey(peer));
    Entry *pair = count(m_pairs, pairKey(account, peer), nowMs);
    Entry *address = count(m_addresses, addressKey(peer), nowMs);
    // Guessing at one account from many addresses: its refusals come slower,
    // while its owner's right password is never held up.
    const Entry *byAccount = count(m_accounts, accountKey(account), nowMs);
    // A failure that cannot be counted (a table full under a flood) is held
    // back as long as any.
    const qint64 hold = !pair || !address || !byAccount
                            ? m_policy.maxHoldMs
                            : qMin(m_policy.maxHoldMs, qMax(waitAfter(pair->failures, m_policy.freeFailures),
                                                            waitAfter(byAccount->failures, m_policy.freeFailures)));
    // A wait counts from the refusal, which goes out after the hold.
    if (pair && pair->failures >= m_policy.freeFailures)
        pair->waitUntilMs = nowMs + hold + waitAfter(pair->failures, m_policy.freeFailures);
    if (address && address->failures >= m_policy.addressFailures)
        address->waitUntilMs = nowMs + hold + waitAfter(address->failures, m_policy.addressFailures);
    return hold;
}

void SignInThrottle::succeeded(const QString &account, const QHostAddress &peer)
{
    settle(m_addresses, addressKey(peer));
    // Other attempts of this address at the account may still be in flight.
    const auto pair = m_pairs.find(pairKey(account, peer));
    if (pair != m_pairs.end()) {
        if (pair->pending > 1)
            *pair = Entry{0, pair->pending - 1, 0, 0};
        else
            m_pairs.erase(pair);
    }
    m_accounts.remove(accountKey(account));
}

} // namespace qserver

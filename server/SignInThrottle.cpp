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

qint64 SignInThrottle::waitFor(QHash<QString, Entry> &table, const QString &key, qint64 nowMs)
{
    const auto it = table.find(key);
    if (it == table.end())
        return 0;
    if (it->waitUntilMs > nowMs)
        return it->waitUntilMs - nowMs;
    if (nowMs - it->firstMs > m_policy.windowMs)
        table.erase(it); // long quiet: a fresh start
    return 0;
}

qint64 SignInThrottle::lockedFor(const QString &account, const QHostAddress &peer, qint64 nowMs)
{
    return qMax(waitFor(m_pairs, pairKey(account, peer), nowMs),
                waitFor(m_addresses, addressKey(peer), nowMs));
}

void SignInThrottle::prune(QHash<QString, Entry> &table, qint64 nowMs)
{
    if (table.size() < maxEntries)
        return;
    for (auto it = table.begin(); it != table.end();) {
        if (it->waitUntilMs <= nowMs && nowMs - it->firstMs > m_policy.windowMs)
            it = table.erase(it);
        else
            ++it;
    }
}

SignInThrottle::Entry *SignInThrottle::count(QHash<QString, Entry> &table, const QString &key, qint64 nowMs)
{
    prune(table, nowMs);
    auto it = table.find(key);
    if (it == table.end()) {
        if (table.size() >= maxEntries)
            return nullptr;
        it = table.insert(key, Entry{0, nowMs, 0});
    }
    if (nowMs - it->firstMs > m_policy.windowMs && it->waitUntilMs <= nowMs)
        *it = Entry{0, nowMs, 0};
    ++it->failures;
    return &*it;
}

qint64 SignInThrottle::failed(const QString &account, const QHostAddress &peer, qint64 nowMs)
{
    Entry *pair = count(m_pairs, pairKey(account, peer), nowMs);
    Entry *address = count(m_addresses, addressKey(peer), nowMs);
    // Guessing at one account from many addresses: its refusals come slower,
    // while its owner's right password is never held up.
    const Entry *byAccount = count(m_accounts, accountKey(account), nowMs);
    const int pairFailures = pair ? pair->failures : 0;
    const qint64 hold = qMin(m_policy.maxHoldMs, qMax(waitAfter(pairFailures, m_policy.freeFailures),
                                                      waitAfter(byAccount ? byAccount->failures : 0,
                                                                m_policy.freeFailures)));
    // A wait counts from the refusal, which goes out after the hold.
    if (pair && pair->failures >= m_policy.freeFailures)
        pair->waitUntilMs = nowMs + hold + waitAfter(pair->failures, m_policy.freeFailures);
    if (address && address->failures >= m_policy.addressFailures)
        address->waitUntilMs = nowMs + hold + waitAfter(address->failures, m_policy.addressFailures);
    return hold;
}

void SignInThrottle::succeeded(const QString &account, const QHostAddress &peer)
{
    m_pairs.remove(pairKey(account, peer));
    m_accounts.remove(accountKey(account));
}

} // namespace qserver

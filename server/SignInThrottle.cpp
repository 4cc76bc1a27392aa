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

} // namespace

qint64 SignInThrottle::lockedFor(QHash<QString, Entry> &table, const QString &key, qint64 nowMs)
{
    const auto it = table.find(key);
    if (it == table.end())
        return 0;
    if (it->lockedUntilMs > nowMs)
        return it->lockedUntilMs - nowMs;
    if (it->lockedUntilMs != 0 || nowMs - it->firstMs > m_policy.windowMs)
        table.erase(it); // the pause is over: a fresh start
    return 0;
}

qint64 SignInThrottle::lockedFor(const QString &account, const QHostAddress &peer, qint64 nowMs)
{
    return qMax(lockedFor(m_accounts, account.trimmed().toLower(), nowMs),
                lockedFor(m_addresses, addressKey(peer), nowMs));
}

void SignInThrottle::prune(QHash<QString, Entry> &table, qint64 nowMs)
{
    if (table.size() < maxEntries)
        return;
    for (auto it = table.begin(); it != table.end();) {
        if (it->lockedUntilMs <= nowMs && nowMs - it->firstMs > m_policy.windowMs)
            it = table.erase(it);
        else
            ++it;
    }
}

int SignInThrottle::count(QHash<QString, Entry> &table, const QString &key, int lockAt, qint64 nowMs)
{
    prune(table, nowMs);
    auto it = table.find(key);
    if (it == table.end()) {
        if (table.size() >= maxEntries)
            return 0;
        it = table.insert(key, Entry{0, nowMs, 0});
    }
    if (nowMs - it->firstMs > m_policy.windowMs)
        *it = Entry{0, nowMs, 0};
    ++it->failures;
    if (it->failures >= lockAt)
        it->lockedUntilMs = nowMs + m_policy.lockoutMs;
    return it->failures;
}

qint64 SignInThrottle::failed(const QString &account, const QHostAddress &peer, qint64 nowMs)
{
    const int byAccount = count(m_accounts, account.trimmed().toLower(), m_policy.accountFailures, nowMs);
    const int byAddress = count(m_addresses, addressKey(peer), m_policy.addressFailures, nowMs);
    const int beyond = qMax(byAccount, byAddress) - m_policy.freeFailures;
    return beyond > 0 ? qMin(m_policy.maxDelayMs, beyond * m_policy.delayStepMs) : 0;
}

void SignInThrottle::succeeded(const QString &account)
{
    m_accounts.remove(account.trimmed().toLower());
}

} // namespace qserver

/*
 * Holds secrets in memory for immediate lookup while a coroutine carries changes to the secret
 * store. Loading follows the references in the preferences and fills the map that lookups use.
 * Queued changes are written by a single drain at a time, and waiting for it to settle also
 * collects any recorded failure.
 */
#include "SecretCache.h"

#include "Ombrel.h"

#include <QCoroSignal>

namespace ombrel {

SecretCache &SecretCache::instance()
{
    static SecretCache cache;
    return cache;
}

QString SecretCache::entryName(const QString &stored)
{
    const QString p = QString::fromLatin1(prefix);
    // "keychain:abc" yields "abc"; text without the prefix, or the bare prefix, yields an empty
    // string, which callers treat as no entry.
    return stored.startsWith(p) ? stored.mid(p.size()) : QString();
}

QCoro::Task<void> SecretCache::load(std::shared_ptr<SecretProtector> protector, std::shared_ptr<PreferenceStore> prefs,
                                    QStringList keys)
{
    for (const QString &key : keys) {
        const QString name = entryName(prefs->load(key));
        if (name.isEmpty())
            continue;
        const std::optional<QString> secret = co_await protector->read(name);
        if (secret)
            m_values.insert(key, *secret);
        else
            Ombrel::error(QStringLiteral("The saved value of ") + key
                          + QStringLiteral(" could not be read from the secret store"));
    }
}

std::optional<QString> SecretCache::value(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return std::nullopt;
    return *it;
}

void SecretCache::enqueue(Change change)
{
    m_changes.push_back(std::move(change));
    // The task starts at once and sets m_running before its first suspension, so later calls only
    // append to the queue.
    if (!m_running)
        QCoro::connect(drain(), this, [] {});
}

QCoro::Task<void> SecretCache::drain()
{
    m_running = true;
    while (!m_changes.empty()) {
        // Taken off the queue before any co_await, since enqueue can append while this coroutine
        // is suspended.
        const Change c = std::move(m_changes.front());
        m_changes.pop_front();
        if (!c.stored.isEmpty()) {
            bool kept = false;
            if (c.protector)
                kept = co_await c.protector->write(entryName(c.stored), c.secret);
            // The reference is cleared only if prefs still holds this one, so a newer reference
            // survives.
            if (!kept) {
                Ombrel::error(QStringLiteral("No secret store available: ") + c.key + QStringLiteral(" is not saved"));
                m_failed = true;
                // Never fall back to keeping the secret in the file.
                if (c.prefs && c.prefs->load(c.key) == c.stored)
                    c.prefs->save(c.key, QString());
            }
        }
        for (const QString &old : c.discard) {
            const QString name = entryName(old);
            if (!name.isEmpty() && c.protector)
                co_await c.protector->remove(name);
        }
    }
    m_running = false;
    emit idle();
}

QCoro::Task<bool> SecretCache::settled()
{
    // Checked again after each wake-up, because another change may have started a new drain.
    while (m_running)
        co_await qCoro(this, &SecretCache::idle);
    // Reading the flag resets it, so a failure is returned once.
    co_return !std::exchange(m_failed, false);
}

} // namespace ombrel

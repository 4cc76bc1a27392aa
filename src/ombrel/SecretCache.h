#pragma once

#include "PreferenceStore.h"
#include "SecretProtector.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <deque>
#include <memory>

namespace ombrel {

// The protected meta values of this run, read from the secret store once
// before the store opens and kept in memory, so that a preference access
// never waits. Changes go to the secret store later, one after the other in
// the order they were made.
class SecretCache : public QObject
{
    Q_OBJECT
public:
    static SecretCache &instance();

    // The prefs file holds only "keychain:" and the name of the secret's entry.
    static constexpr const char *prefix = "keychain:";
    static QString entryName(const QString &stored);

    QCoro::Task<void> load(std::shared_ptr<SecretProtector> protector, std::shared_ptr<PreferenceStore> prefs,
                           QStringList keys);
    std::optional<QString> value(const QString &key) const;
    void set(const QString &key, const QString &secret) { m_values.insert(key, secret); }
    void forget(const QString &key) { m_values.remove(key); }
    void forgetAll() { m_values.clear(); }

    struct Change
    {
        std::shared_ptr<SecretProtector> protector;
        std::shared_ptr<PreferenceStore> prefs;
        QString key;
        QString stored; // the reference written to prefs; empty when only discarding
        QString secret;
        QStringList discard; // earlier references whose entries go
    };
    void enqueue(Change change);
    // Waits for the changes made so far; false when one could not be kept
    // since the last call.
    QCoro::Task<bool> settled();
    void reportFailure() { m_failed = true; }

signals:
    void idle();

private:
    QCoro::Task<void> drain();

    QHash<QString, QString> m_values;
    std::deque<Change> m_changes;
    bool m_running = false;
    bool m_failed = false;
};

} // namespace ombrel

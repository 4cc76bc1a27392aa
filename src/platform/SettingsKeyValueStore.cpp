/*
 * Keeps string values in an INI file through QSettings and writes each change out at once.
 */
#include "SettingsKeyValueStore.h"

namespace platform {

SettingsKeyValueStore::SettingsKeyValueStore()
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("quillon"),
                                             QStringLiteral("state")))
{
}

SettingsKeyValueStore::SettingsKeyValueStore(const QString &iniFile)
    : m_settings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat))
{
}

QString SettingsKeyValueStore::value(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    // A missing key gives an invalid variant, and so a null string.
    return v.isValid() ? v.toString() : QString();
}

void SettingsKeyValueStore::setValue(const QString &key, const QString &value)
{
    m_settings->setValue(key, value);
    // Writes now instead of when the event loop gets to it.
    m_settings->sync();
}

void SettingsKeyValueStore::remove(const QString &key)
{
    m_settings->remove(key);
    m_settings->sync();
}

} // namespace platform

#pragma once

#include "KeyValueStore.h"

#include <QSettings>
#include <memory>

namespace platform {

// QSettings in the user's config folder, or in a given INI file.
class SettingsKeyValueStore : public KeyValueStore
{
public:
    SettingsKeyValueStore();
    explicit SettingsKeyValueStore(const QString &iniFile);
    QString value(const QString &key) const override;
    void setValue(const QString &key, const QString &value) override;
    void remove(const QString &key) override;

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace platform

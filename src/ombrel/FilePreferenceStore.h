#pragma once

#include "PreferenceStore.h"
#include "Value.h"

#include <optional>

namespace ombrel {

// The preference store in one JSON file, read once and rewritten whole (atomically) at every save.
class FilePreferenceStore : public PreferenceStore
{
public:
    explicit FilePreferenceStore(const QString &path) : m_path(path) {}

    QString load(const QString &key) override;
    void save(const QString &key, const QString &value) override;
    void clear() override;

    const QString &path() const { return m_path; }
    // Keys in file order (loads the file first).
    QStringList keys();

private:
    void ensureLoaded();
    void writeFile();

    QString m_path;
    std::optional<ValueMap> m_entries;
};

} // namespace ombrel

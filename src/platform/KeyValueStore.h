#pragma once

#include <QString>

namespace platform {

// The platform's small key-value preference store (not the sync library's
// preference file). Null for an absent key.
class KeyValueStore
{
public:
    virtual ~KeyValueStore() = default;
    virtual QString value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QString &value) = 0;
    virtual void remove(const QString &key) = 0;
};

} // namespace platform

#pragma once

#include <QString>

namespace ombrel {

// A small persistent key-value store of texts. A null QString is an absent value.
class PreferenceStore
{
public:
    virtual ~PreferenceStore() = default;
    virtual QString load(const QString &key) = 0;
    virtual void save(const QString &key, const QString &value) = 0;
    virtual void clear() = 0;
};

} // namespace ombrel

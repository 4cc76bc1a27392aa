#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace ombrel {

// The user's platform secret store, one secret per name; every call answers
// later, on the event loop, and none spins a loop of its own.
class SecretProtector
{
public:
    virtual ~SecretProtector() = default;
    // Null when absent or unreadable.
    virtual QCoro::Task<std::optional<QString>> read(QString name) = 0;
    virtual QCoro::Task<bool> write(QString name, QString secret) = 0;
    // True also when there was nothing under the name.
    virtual QCoro::Task<bool> remove(QString name) = 0;
    // Whether secrets can be kept at all, found without writing anything.
    virtual QCoro::Task<bool> available() = 0;
};

} // namespace ombrel

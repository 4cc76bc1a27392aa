/*
 * Builds the SQL storage first, then optionally pauses and loads the secrets, and registers the
 * storage with the record factories last, so a throw from an earlier step skips the registration.
 */
#include "local_store.h"

#include "Ombrel.h"
#include "RecordFactories.h"
#include "SQLStorage.h"

#include <QCoroTimer>

namespace local_store {

QString databasePath(const QString &folder)
{
    return folder + QStringLiteral("qvl_data.db");
}

QCoro::Task<void> open(QString folder, Options options)
{
    auto store = std::make_shared<ombrel::SQLStorage>(databasePath(folder));
    if (options.settle > std::chrono::milliseconds::zero())
        co_await QCoro::sleepFor(options.settle);
    if (options.loadSecrets)
        co_await ombrel::Ombrel::loadSecrets(folder);
    ombrel::Ombrel::initDefaults(folder, appRecordFactories(), store);
}

} // namespace local_store

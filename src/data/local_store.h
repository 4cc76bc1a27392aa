#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>

// Opening the local store: the one sequence the window's start and the
// headless export share.
namespace local_store {

// The store's database file in `folder` (ending with the separator).
QString databasePath(const QString &folder);

struct Options
{
    // A pause between opening the database and reading the secrets; none when zero.
    std::chrono::milliseconds settle{0};
    // Read the remembered secrets into memory first, so that no preference
    // access waits for the secret store. Commands that never sign in skip it.
    bool loadSecrets = true;
};

// Opens the store in `folder` (ending with the separator) and registers the
// application's record classes. Throws what the store throws.
QCoro::Task<void> open(QString folder, Options options);

} // namespace local_store

#include "data_folder.h"

#include "DesktopLogger.h"
#include "app_paths.h"
#include "log_manager.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

namespace data_folder {

namespace {

const QString store = QStringLiteral("qvl_data.db");

// The store goes last: until it has moved, the old folder is the one in use.
const QStringList movedFiles{QStringLiteral("prefs.dat"), QStringLiteral("qvl_data.db-journal"),
                             QStringLiteral("qvl_data.db-wal"), QStringLiteral("qvl_data.db-shm"), store};

std::optional<QString> &chosen()
{
    static std::optional<QString> folder;
    return folder;
}

// Settling runs before the application log is set up; such a line still
// reaches the log file.
void note(LogManagerLevel level, const QString &text)
{
    if (level != LogManagerLevel::INFO)
        qWarning("quillon: %s", qPrintable(text));
    if (log_manager::logger()) {
        log_manager::logger()->log(QStringLiteral("QVL"), text, level);
        return;
    }
    DesktopLogger early;
    QCoro::waitFor(early.init());
    early.log(QStringLiteral("QVL"), text, level);
}

bool hasStore(const QString &folder)
{
    return QFileInfo(QDir(folder).filePath(store)).isFile();
}

// The folder holds health and incident records: its owner's only, also when
// an earlier version made it with the usual umask. A link to a folder of the
// user's choosing is left as the user set it.
QString narrowed(const QString &folder)
{
    if (!QFileInfo(folder).isSymLink())
        app_paths::makePrivateFolder(folder);
    return folder;
}

} // namespace

QString path()
{
    if (chosen())
        return *chosen();
    const QString target = app_paths::dataFolder();
    if (!hasStore(target) && hasStore(app_paths::legacyDataFolder()))
        return app_paths::legacyDataFolder();
    return target;
}

QString settle()
{
    chosen() = narrowed(settle(app_paths::legacyDataFolder(), app_paths::dataFolder()));
    return *chosen();
}

QString settle(const QString &oldFolder, const QString &newFolder)
{
    const QDir from(oldFolder);
    const QDir to(newFolder);
    narrowed(newFolder);
    const QFileInfo old(oldFolder);
    if (old.exists() && !(old.isReadable() && old.isExecutable())) {
        note(LogManagerLevel::WARNING,
             QStringLiteral("Cannot look into %1; any store there stays where it is").arg(oldFolder));
        return newFolder;
    }
    QStringList present;
    for (const QString &name : movedFiles) {
        if (QFileInfo::exists(from.filePath(name)))
            present << name;
    }
    if (present.isEmpty()) {
        QDir().rmdir(oldFolder); // only when empty
        return newFolder;
    }
    if (hasStore(newFolder)) {
        note(LogManagerLevel::WARNING, QStringLiteral("%1 already holds a store; the one in %2 is left there")
                                           .arg(newFolder, oldFolder));
        return newFolder;
    }

    QStringList moved;
    QString failed;
    for (const QString &name : present) {
        // QDir::rename never copies and never replaces: one atomic step or nothing.
        if (!QDir().rename(from.filePath(name), to.filePath(name))) {
            failed = name;
            break;
        }
        moved << name;
    }
    if (failed.isEmpty()) {
        note(LogManagerLevel::INFO,
             QStringLiteral("Moved %1 from %2 to %3").arg(present.join(QStringLiteral(", ")), oldFolder, newFolder));
        QDir().rmdir(oldFolder); // only when empty
        return newFolder;
    }

    QStringList stranded;
    for (const QString &name : moved) {
        if (!QDir().rename(to.filePath(name), from.filePath(name)))
            stranded << name;
    }
    if (stranded.isEmpty()) {
        note(LogManagerLevel::WARNING, QStringLiteral("Cannot move %1 from %2 to %3; the store stays in %2")
                                           .arg(failed, oldFolder, newFolder));
    } else {
        note(LogManagerLevel::ERROR,
             QStringLiteral("Cannot move %1 from %2 to %3, nor move %4 back; move them by hand before the next start")
                 .arg(failed, oldFolder, newFolder, stranded.join(QStringLiteral(", "))));
    }
    return oldFolder;
}

} // namespace data_folder

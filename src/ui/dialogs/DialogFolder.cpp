/*
 * Keeps one folder in the platform's key-value store: remember() writes it after a choice, and
 * startFolder() reads it back, trying Documents and then home if it is no longer a folder.
 */
#include "DialogFolder.h"

#include "PlatformServices.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace dialog_folder {

namespace {

const QString key = QStringLiteral("lastFolder");

} // namespace

QString startFolder()
{
    const QString last = platform::PlatformServices::keyValueStore().value(key);
    // A folder deleted or unmounted since is not offered.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void remember(const QString &chosenFile)
{
    // An empty name leaves the stored folder unchanged.
    if (chosenFile.isEmpty())
        return;
    // Stores the folder, not the file: "/tmp/a.pdf" is kept as "/tmp".
    platform::PlatformServices::keyValueStore().setValue(key, QFileInfo(chosenFile).absolutePath());
}

} // namespace dialog_folder

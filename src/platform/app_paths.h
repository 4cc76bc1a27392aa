#pragma once

#include <QString>

class QFile;

// Where the application keeps its files: the user's own XDG folders, one
// "quillon" folder in each, never a shared temporary folder.
namespace app_paths {

// <data home>/quillon: the store and its preference file. Not created here.
QString dataFolder();
// <data home>/quillon/quillon, where organisation and application name
// both used to add a level.
QString legacyDataFolder();

// These are created private on first use; empty when the folder cannot be
// made private (it is a symbolic link, belongs to someone else, or cannot be
// created), and then `error` says why.
// <state home>/quillon: the application's log.
QString stateFolder(QString *error = nullptr);
// <cache home>/quillon: built PDFs, log archives and other files that can be made again.
QString cacheFolder(QString *error = nullptr);
// The session's runtime folder; the cache folder when the session has none.
QString runtimeFolder();

// Creates `path` (missing parents with the usual permissions) as a folder
// only its owner can enter (0700). Refuses a symbolic link or a folder that
// belongs to another user; an own folder with wider permissions is narrowed.
bool makePrivateFolder(const QString &path, QString *error = nullptr);
// Opens `file` for writing without following a symbolic link; a file it
// creates is readable and writable by its owner only (0600).
bool openPrivate(QFile &file, bool append);
// Narrows an existing file to 0600.
bool makePrivateFile(const QString &path);

} // namespace app_paths

#pragma once

#include <QString>

// The folder of the local store ("qvl_data.db" and its companions) and the
// preference file "prefs.dat": <data home>/quillon. Earlier versions kept them
// one level deeper, in <data home>/quillon/quillon; settle() brings them up.
namespace data_folder {

// The folder in use, without a trailing separator: the one settle() chose;
// before that (commands that only read) the folder that holds a store, the
// new one first.
QString path();

// Moves the store and the preference file from the old folder into the new
// one, each file by one rename, the store last, so that a move cut short
// goes on at the next start. A store already in the new folder is kept and
// the old files stay where they are. A failed move is undone and the old
// folder stays in use. Remembers and returns the folder to use. Only the
// process that holds the single-instance lock calls it.
QString settle();

// The same between two given folders; remembers nothing.
QString settle(const QString &oldFolder, const QString &newFolder);

} // namespace data_folder

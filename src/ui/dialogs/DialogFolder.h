#pragma once

#include <QString>

// Where file dialogs start: the folder the user last saved to or picked from,
// else their Documents folder (their home when there is none).
namespace dialog_folder {

QString startFolder();
// Remembers the folder holding `chosenFile` for the next dialog.
void remember(const QString &chosenFile);

} // namespace dialog_folder

#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

class QWidget;

namespace input_dialog {

// A one-line text box labelled `label` under an optional title. "Done" gives
// the text as typed, possibly empty; "Cancel" or dismissal gives none.
QCoro::Task<std::optional<QString>> inputDialogString(QWidget *context, QString label,
                                                      std::optional<QString> title = std::nullopt);
// The same with the typed text hidden.
QCoro::Task<std::optional<QString>> inputDialogPassword(QWidget *context, QString label,
                                                        std::optional<QString> title = std::nullopt);

} // namespace input_dialog

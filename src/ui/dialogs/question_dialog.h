#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

class QWidget;

namespace question_dialog {

// Buttons in this order: `yesLabel` (true), `noLabel` (false), `cancel`
// (none), each left out when absent; "OK" (true) when all are absent.
// `child` (such as a text box) goes under the message; the dialog owns it
// and deletes it later, so read it right after the answer arrives.
QCoro::Task<std::optional<bool>> getAnswer(QWidget *context, QString title, QString message,
                                           std::optional<QString> noLabel, std::optional<QString> yesLabel,
                                           std::optional<QString> cancel = QStringLiteral("Cancel"),
                                           QWidget *child = nullptr);

// An error notice with one "OK" button.
QCoro::Task<std::optional<bool>> showQuestionMessage(QWidget *context, QString message);

} // namespace question_dialog

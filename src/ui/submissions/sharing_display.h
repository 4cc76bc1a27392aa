#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace sharing_display {

// A modal dialog with the sharing code and one "Done" button; completes when
// it is closed.
QCoro::Task<void> showSharingCode(QWidget *context, QString title, QString code);

} // namespace sharing_display

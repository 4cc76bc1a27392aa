/*
 * Builds a modal window around a SharingDisplay with a Done button beneath it, then suspends the
 * caller until UIUtil::openDialog finishes.
 */
#include "sharing_display.h"

#include "SharingDisplay.h"
#include "UIUtil.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace sharing_display {

QCoro::Task<void> showSharingCode(QWidget *context, QString title, QString code)
{
    // Parented to the top-level window rather than to the context widget, so the dialog does not
    // go away if that widget is deleted while it is open.
    auto *dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("sharingDialog"));
    dialog->setWindowTitle(QStringLiteral("Share Submission"));
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(16);
    column->addWidget(new SharingDisplay(title, code, dialog));

    auto *done = new QPushButton(QStringLiteral("Done"), dialog);
    done->setObjectName(QStringLiteral("dialogButton_Done"));
    done->setProperty("raised", true);
    // Keeps Done from becoming the dialog's default button, so Enter pressed elsewhere in the
    // dialog does not press it.
    done->setAutoDefault(false);
    done->setCursor(Qt::PointingHandCursor);
    QObject::connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(done);
    column->addLayout(row);

    co_await UIUtil::openDialog(context, dialog);
}

} // namespace sharing_display

/*
 * Asks for one line of text in a dialog. Both public functions go through ask and differ only in
 * the echo mode of the box. ask takes its strings by value because it is a coroutine that goes on
 * after the call that started it has returned.
 */
#include "input_dialog.h"

#include "RoundButton.h"
#include "Theme.h"
#include "UIUtil.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace input_dialog {

namespace {

QCoro::Task<std::optional<QString>> ask(QWidget *context, QString label, std::optional<QString> title,
                                        QLineEdit::EchoMode echo)
{
    auto *dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("inputDialog"));
    // Without a title there is no heading, but the window still needs a name, so the label stands
    // in.
    dialog->setWindowTitle(title.value_or(label));
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    if (title) {
        auto *heading = new QLabel(*title, dialog);
        heading->setObjectName(QStringLiteral("dialogTitle"));
        heading->setFont(Theme::titleFont(24));
        heading->setWordWrap(true);
        column->addWidget(heading);
    }
    auto *caption = new QLabel(label, dialog);
    caption->setObjectName(QStringLiteral("inputLabel"));
    column->addWidget(caption);
    auto *edit = new QLineEdit(dialog);
    edit->setObjectName(QStringLiteral("inputText"));
    edit->setAccessibleName(label);
    edit->setMinimumWidth(280);
    edit->setEchoMode(echo);
    caption->setBuddy(edit);
    column->addWidget(edit);

    auto *row = new QHBoxLayout;
    QPushButton *cancel = RoundButton::roundedButton(QObject::tr("Cancel"), [dialog] { dialog->reject(); }, 0);
    cancel->setObjectName(QStringLiteral("dialogButton_Cancel"));
    cancel->setAutoDefault(false);
    QPushButton *done = RoundButton::roundedButton(QObject::tr("Done"), [dialog] { dialog->accept(); }, 0);
    done->setObjectName(QStringLiteral("dialogButton_Done"));
    // Enter in the box takes Done; Cancel is not an auto-default button, so it cannot take that
    // over by getting the focus.
    done->setDefault(true);
    row->addWidget(cancel);
    row->addStretch(1);
    row->addWidget(done);
    column->addLayout(row);
    edit->setFocus();

    // The box belongs to the dialog, which is only deleted later, so its text can still be read
    // after the wait. The pointer is null when the dialog was destroyed instead, for example with
    // its window. An empty text is still an answer, distinct from none.
    QPointer<QLineEdit> text(edit);
    const int result = co_await UIUtil::openDialog(context, dialog);
    if (result == QDialog::Accepted && text)
        co_return text->text();
    co_return std::nullopt;
}

} // namespace

QCoro::Task<std::optional<QString>> inputDialogString(QWidget *context, QString label, std::optional<QString> title)
{
    return ask(context, std::move(label), std::move(title), QLineEdit::Normal);
}

QCoro::Task<std::optional<QString>> inputDialogPassword(QWidget *context, QString label, std::optional<QString> title)
{
    return ask(context, std::move(label), std::move(title), QLineEdit::Password);
}

} // namespace input_dialog

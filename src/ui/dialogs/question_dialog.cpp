/*
 * Puts a question with up to three buttons and an optional extra widget in a dialog, then waits
 * for it through UIUtil::openDialog. Each button ends the dialog with its own result code, and
 * getAnswer turns that code into true, false or none. showQuestionMessage is the same dialog cut
 * down to a single button.
 */
#include "question_dialog.h"

#include "UIUtil.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace question_dialog {

namespace {

constexpr int answeredTrue = 1;
// Has to differ from QDialog::Rejected, which is 0, or a false answer would be taken for a
// dismissal.
constexpr int answeredFalse = 2;

// Adds the button at the end of the row, so the order of the calls is the order on screen. A
// result of Rejected goes through reject, the same way out as Escape.
QPushButton *addButton(QDialog *dialog, QHBoxLayout *row, const QString &label, int result)
{
    auto *b = new QPushButton(label, dialog);
    b->setObjectName(QStringLiteral("dialogButton_") + label);
    b->setFlat(true);
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    if (result == QDialog::Rejected)
        QObject::connect(b, &QPushButton::clicked, dialog, &QDialog::reject);
    else
        QObject::connect(b, &QPushButton::clicked, dialog, [dialog, result] { dialog->done(result); });
    row->addWidget(b);
    return b;
}

} // namespace

QCoro::Task<std::optional<bool>> getAnswer(QWidget *context, QString title, QString message,
                                           std::optional<QString> noLabel, std::optional<QString> yesLabel,
                                           std::optional<QString> cancel, QWidget *child)
{
    auto *dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("questionDialog"));
    dialog->setWindowTitle(title);
    dialog->setMaximumWidth(400);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 20, 20, 12);
    column->setSpacing(12);

    auto *heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setWordWrap(true);
    column->addWidget(heading);
    auto *body = new QLabel(message, dialog);
    body->setObjectName(QStringLiteral("dialogMessage"));
    body->setWordWrap(true);
    column->addWidget(body);
    if (child) {
        child->setParent(dialog);
        column->addWidget(child);
    }

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton *yes = yesLabel ? addButton(dialog, row, *yesLabel, answeredTrue) : nullptr;
    QPushButton *no = noLabel ? addButton(dialog, row, *noLabel, answeredFalse) : nullptr;
    QPushButton *dismiss = cancel ? addButton(dialog, row, *cancel, QDialog::Rejected) : nullptr;
    if (!yes && !no && !dismiss)
        yes = addButton(dialog, row, QStringLiteral("OK"), answeredTrue);
    // Enter takes the safe answer: the false one, else Cancel, else a
    // notice's only button; the true answer may throw work away (log out).
    QPushButton *safe = no ? no : dismiss ? dismiss : yes;
    safe->setDefault(true);
    row->addStretch(1);
    column->addLayout(row);
    // The child gets the focus so that typing can start at once; the default button set above
    // stays the default.
    if (child)
        child->setFocus();
    else
        safe->setFocus();

    const int result = co_await UIUtil::openDialog(context, dialog);
    if (result == answeredTrue)
        co_return true;
    if (result == answeredFalse)
        co_return false;
    co_return std::nullopt;
}

QCoro::Task<std::optional<bool>> showQuestionMessage(QWidget *context, QString message)
{
    // The cancel label has to be passed as none, since leaving it out would bring in the default
    // Cancel button.
    co_return co_await getAnswer(context, QStringLiteral("Error"), message, std::nullopt, QStringLiteral("OK"),
                                 std::nullopt);
}

} // namespace question_dialog

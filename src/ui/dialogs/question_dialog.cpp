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
constexpr int answeredFalse = 2;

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
    QList<QPushButton *> buttons;
    if (yesLabel)
        buttons << addButton(dialog, row, *yesLabel, answeredTrue);
    if (noLabel)
        buttons << addButton(dialog, row, *noLabel, answeredFalse);
    if (cancel)
        buttons << addButton(dialog, row, *cancel, QDialog::Rejected);
    if (buttons.isEmpty())
        buttons << addButton(dialog, row, QStringLiteral("OK"), answeredTrue);
    // A notice is taken with Enter; a real choice never is by accident.
    if (buttons.size() == 1)
        buttons.first()->setDefault(true);
    row->addStretch(1);
    column->addLayout(row);
    if (child)
        child->setFocus();

    const int result = co_await UIUtil::openDialog(context, dialog);
    if (result == answeredTrue)
        co_return true;
    if (result == answeredFalse)
        co_return false;
    co_return std::nullopt;
}

QCoro::Task<std::optional<bool>> showQuestionMessage(QWidget *context, QString message)
{
    co_return co_await getAnswer(context, QStringLiteral("Error"), message, std::nullopt, QStringLiteral("OK"),
                                 std::nullopt);
}

} // namespace question_dialog

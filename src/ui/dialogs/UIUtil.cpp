/*
 * Builds dialogs and runs them through openDialog, which suspends the calling coroutine until the
 * dialog ends and hands back its result code. DialogWatch turns both ways of ending, finished and
 * destroyed, into one signal to wait for. The callers then map the code to an optional, with none
 * for a code they do not know. showMessage stands apart: it puts up a SnackBar and returns without
 * waiting.
 */
#include "UIUtil.h"

#include "DialogHooks.h"
#include "ReorderPopup.h"
#include "SelectListView.h"
#include "SnackBar.h"

#include <QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Reports once when a dialog finishes, or is destroyed before it could.
class DialogWatch : public QObject
{
    Q_OBJECT
public:
    // Without the destroyed connection, a dialog deleted along with its window would leave the
    // waiting coroutine suspended for good. A finished dialog can be destroyed afterwards too, so
    // m_reported lets only the first of the two through.
    explicit DialogWatch(QDialog *dialog)
    {
        connect(dialog, &QDialog::finished, this, &DialogWatch::report);
        connect(dialog, &QObject::destroyed, this, [this] { report(QDialog::Rejected); });
    }

signals:
    void done(int result);

private:
    void report(int result)
    {
        if (m_reported)
            return;
        m_reported = true;
        emit done(result);
    }
    bool m_reported = false;
};

QPushButton *textButton(const QString &label, QWidget *parent)
{
    auto *b = new QPushButton(label, parent);
    b->setObjectName(QStringLiteral("dialogButton_") + label);
    b->setFlat(true);
    // Keeps a button from becoming the default just by getting the focus, so the choice made with
    // setDefault stands.
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

QCoro::Task<int> UIUtil::openDialog(QWidget *context, QDialog *dialog)
{
    // setParent drops the window flags unless they are given again; without Qt::Dialog the dialog
    // would become a plain child inside the window.
    if (!dialog->parentWidget() && context)
        dialog->setParent(context->window(), dialog->windowFlags() | Qt::Dialog);
    QPointer<QDialog> guard(dialog);
    DialogWatch watch(dialog);
    dialog->open();
    DialogHooks::respond(dialog);
    const int result = co_await qCoro(&watch, &DialogWatch::done);
    // Null when the dialog was destroyed, in which case there is nothing left to hide or delete.
    if (guard) {
        guard->hide();
        guard->deleteLater();
    }
    co_return result;
}

QCoro::Task<std::optional<bool>> UIUtil::alertDialog(QWidget *context, QString title, QString message,
                                                     std::optional<QString> negative, QString positive)
{
    auto *dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("alertDialog"));
    dialog->setWindowTitle(title);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 12);
    column->setSpacing(16);
    auto *heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    QFont bold = heading->font();
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    bold.setBold(true);
    heading->setFont(bold);
    heading->setWordWrap(true);
    column->addWidget(heading);
    auto *body = new QLabel(message, dialog);
    body->setObjectName(QStringLiteral("dialogMessage"));
    body->setWordWrap(true);
    column->addWidget(body);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton *no = nullptr;
    if (negative) {
        no = textButton(*negative, dialog);
        // A refusal ends with 2 because a dismissal already gives 0; that keeps the two apart as
        // false and none.
        QObject::connect(no, &QPushButton::clicked, dialog, [dialog] { dialog->done(2); });
        row->addWidget(no);
    }
    QPushButton *yes = textButton(positive, dialog);
    QObject::connect(yes, &QPushButton::clicked, dialog, [dialog] { dialog->done(1); });
    // Enter takes a notice's only button, and the refusal where there is a choice.
    QPushButton *safe = negative ? no : yes;
    safe->setDefault(true);
    safe->setFocus();
    row->addWidget(yes);
    column->addLayout(row);

    const int result = co_await openDialog(context, dialog);
    if (result == 1)
        co_return true;
    if (result == 2)
        co_return false;
    co_return std::nullopt;
}

void UIUtil::showMessage(QWidget *context, const QString &text, std::chrono::milliseconds duration)
{
    if (!context)
        return;
    SnackBar::show(context->window(), text, duration);
}

QCoro::Task<std::optional<QList<QVariant>>> UIUtil::showReorderPopup(
    QWidget *context, QList<QVariant> list, std::function<QWidget *(const QVariant &)> rowBuilder)
{
    auto *popup = new ReorderPopup(std::move(list), std::move(rowBuilder), context ? context->window() : nullptr);
    QPointer<ReorderPopup> guard(popup);
    const int result = co_await openDialog(context, popup);
    // The popup is deleted later, so its list can still be read here.
    if (result == QDialog::Accepted && guard)
        co_return guard->items();
    co_return std::nullopt;
}

QCoro::Task<std::optional<int>> UIUtil::selectFromSet(QWidget *context, QStringList names)
{
    auto *view = new SelectListView(names, context ? context->window() : nullptr);
    const int result = co_await openDialog(context, view);
    // With three names, the codes 100 to 102 give 0 to 2; the 0 of a dismissal falls below the
    // range and gives none.
    if (result >= SelectListView::firstChoice && result < SelectListView::firstChoice + names.size())
        co_return result - SelectListView::firstChoice;
    co_return std::nullopt;
}

#include "UIUtil.moc"

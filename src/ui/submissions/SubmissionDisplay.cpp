/*
 * Shows one submission under a row of action buttons and runs each action as a coroutine started
 * by launch(). Delete and duplicate swap the content for a spinner, while sharing and PDF export
 * only change their own buttons. Closing the page or reloading the list can delete this widget in
 * the middle of an action, so the actions hold a QPointer to it, check that after waiting, and
 * copy members they need later. An action that reaches its end on a living display emits
 * actionFinished().
 */
#include "SubmissionDisplay.h"

#include "Glyphs.h"

#include "FormDisplay.h"
#include "Navigator.h"
#include "RoundButton.h"
#include "SingleFormPage.h"
#include "Spinner.h"
#include "StackTrace.h"
#include "Theme.h"
#include "UIUtil.h"
#include "data_manager.h"
#include "log_manager.h"
#include "pdf_actions.h"
#include "sharing_display.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {


// What an action failed with, logged with the stack where it was caught.
QString logFailure(const QString &what, const std::exception *e)
{
    // Returns the bare error text without `what`, so that a caller can put its own wording for the
    // user in front.
    const QString text = e ? QString::fromUtf8(e->what()) : QStringLiteral("unknown error");
    log_manager::logError(what + QStringLiteral(": ") + text, ombrel::currentStackTrace(2));
    return text;
}

} // namespace

SubmissionDisplay::SubmissionDisplay(std::shared_ptr<const FormDefinition> definition, SubmissionPtr submission,
                                     std::function<void()> refresh, QWidget *parent)
    : QWidget(parent), m_definition(std::move(definition)), m_submission(std::move(submission)),
      m_refresh(std::move(refresh))
{
    setObjectName(QStringLiteral("submissionDisplay"));
    m_pages = new QStackedLayout(this);

    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QWidget(content);
    row->setObjectName(QStringLiteral("actionRow"));
    // Reads m_submission and m_definition, which the initialiser list has already filled.
    buildActions(row);
    column->addWidget(row);
    column->addWidget(new FormDisplay(m_definition->allFields(), m_submission, 10, {}, true, m_definition, content));
    m_pages->addWidget(content);

    auto *busy = new QWidget(this);
    auto *centre = new QVBoxLayout(busy);
    auto *spinner = new Spinner(Theme::primary(), 40, busy);
    spinner->setObjectName(QStringLiteral("busySpinner"));
    centre->addWidget(spinner, 0, Qt::AlignCenter);
    // Added second, which makes it index 1, the one setBusy(true) selects.
    m_pages->addWidget(busy);
    m_pages->setCurrentIndex(0);
}

// Chooses the buttons from the submission and its form. A read-only submission whose form has
// neither defaultEdit nor duplication gets just Download and Preview.
void SubmissionDisplay::buildActions(QWidget *row)
{
    auto *actions = new QHBoxLayout(row);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(0);
    actions->addStretch(1);
    const bool readOnly = m_submission->readOnly;
    using Glyphs::Glyph;
    // Takes the action as a member pointer, so the buttons share one way of being built and
    // launched. The task is created at the click, not here.
    const auto add = [&](const QString &label, Glyph kind, QCoro::Task<void> (SubmissionDisplay::*action)()) {
        QWidget *button =
            RoundButton::getAction(label, Glyphs::icon(kind), [this, action] { launch((this->*action)()); });
        button->setParent(row);
        actions->addWidget(button);
        return button;
    };
    // A read-only submission can still offer Edit when its form names another form to edit in;
    // editTarget() then picks the record.
    if (!readOnly || m_definition->defaultEdit)
        add(QStringLiteral("Edit"), Glyph::pencil, &SubmissionDisplay::edit);
    if (!readOnly) {
        add(QStringLiteral("Delete"), Glyph::cross, &SubmissionDisplay::deleteSubmission);
        m_shareAction = add(QStringLiteral("Share Duplicate"), Glyph::share, &SubmissionDisplay::shareDuplicate);
        m_shareSpinner = new Spinner(Theme::primary(), 24, row);
        m_shareSpinner->setObjectName(QStringLiteral("sharingSpinner"));
        m_shareSpinner->hide();
        // Placed directly after the share button, whose place it takes while sharing. With the
        // stretch at 0, Edit at 1, Delete at 2 and Share at 3, it goes to 4.
        actions->insertWidget(actions->indexOf(m_shareAction) + 1, m_shareSpinner, 0, Qt::AlignCenter);
    }
    if (m_definition->duplication)
        add(QStringLiteral("Duplicate"), Glyph::copy, &SubmissionDisplay::duplicate);
    // Both PDF buttons are kept in one list, so setExporting() can disable them together.
    m_pdfActions << add(QStringLiteral("Download"), Glyph::download, &SubmissionDisplay::download);
    m_pdfActions << add(QStringLiteral("Preview"), Glyph::document, &SubmissionDisplay::previewPdf);
}

void SubmissionDisplay::launch(QCoro::Task<void> task)
{
    // The context only governs the empty callback. The coroutine itself goes on after the display
    // is deleted, which is why the actions check `self` after waiting.
    QCoro::connect(std::move(task), this, [] {});
}

void SubmissionDisplay::setBusy(bool busy)
{
    m_pages->setCurrentIndex(busy ? 1 : 0);
}

void SubmissionDisplay::setSharing(bool sharing)
{
    // Both are null for a read-only submission, for which buildActions() creates neither.
    if (m_shareAction)
        m_shareAction->setVisible(!sharing);
    if (m_shareSpinner)
        m_shareSpinner->setVisible(sharing);
}

void SubmissionDisplay::setExporting(bool exporting)
{
    // One export at a time from this display.
    for (const QPointer<QWidget> &action : std::as_const(m_pdfActions))
        if (action)
            action->setEnabled(!exporting);
}

// Finds the form and the submission to open for editing. An editable submission is copied and
// opened in its own form. A read-only one is redirected to the defaultEdit form: a submission
// there with the same "Hazard" value is copied, and if there is none, a new one is made. Without a
// defaultEdit form the pair is empty, and edit() then stops.
std::pair<std::shared_ptr<const FormDefinition>, SubmissionPtr> SubmissionDisplay::editTarget() const
{
    // A scratch copy: the stored record changes only when the page is submitted.
    if (!m_submission->readOnly)
        return {m_definition, m_submission->copy(false, true)};
    const std::shared_ptr<const FormDefinition> target = m_definition->defaultEdit;
    if (!target)
        return {};
    const QString key = QStringLiteral("Hazard");
    const ombrel::Value hazard = m_submission->data().value(key);
    SubmissionPtr own;
    // The search runs to the end of the list, so the last of several matches is used.
    for (const SubmissionPtr &candidate : target->getSubmissions())
        if (candidate->data().value(key) == hazard)
            own = candidate;
    if (own)
        return {target, own->copy(false, true)};
    auto fresh = std::make_shared<QVLFormSubmission>(target->id);
    // The new record gets the value filled in only when the form being left is itself the "Hazard"
    // form.
    if (m_definition->id == key)
        fresh->data().insert(key, hazard);
    return {target, fresh};
}

QCoro::Task<void> SubmissionDisplay::edit()
{
    const QPointer<SubmissionDisplay> self(this);
    // Copied because m_refresh is destroyed together with the display, which may happen while the
    // edit page is open.
    const auto refresh = m_refresh;
    Navigator *navigator = Navigator::of(this);
    if (!navigator) {
        log_manager::logWarning(QStringLiteral("No page stack to edit the submission in"));
        co_return;
    }
    std::shared_ptr<const FormDefinition> definition;
    SubmissionPtr target;
    // If the lookup throws, both variables stay null and the check below ends the action.
    try {
        std::tie(definition, target) = editTarget();
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("Error opening form"), &e);
    }
    if (!definition || !target)
        co_return;
    // Resumes when the page is popped, whether or not it was submitted, so the refresh below
    // follows either way.
    co_await navigator->push(new SingleFormPage(definition, target));
    // A display that is gone belongs to a list that has reloaded already.
    if (!self)
        co_return;
    if (refresh)
        refresh();
    // Checked again, because refresh() may have rebuilt the list and deleted this display.
    if (self)
        emit actionFinished();
}

// Common ending of delete and duplicate. The message comes first, while this widget still exists
// to show it on; refresh() may then delete the widget, so its own state is touched only after
// another check. `refresh` has to be the caller's copy and not m_refresh, which could be destroyed
// during its own call.
void SubmissionDisplay::endBusyAction(const std::function<void()> &refresh, const std::optional<QString> &failure)
{
    const QPointer<SubmissionDisplay> self(this);
    if (failure)
        UIUtil::showMessage(this, *failure);
    if (refresh)
        refresh();
    if (!self)
        return;
    setBusy(false);
    emit actionFinished();
}

QCoro::Task<void> SubmissionDisplay::deleteSubmission()
{
    const QPointer<SubmissionDisplay> self(this);
    const std::optional<bool> confirmed =
        co_await UIUtil::alertDialog(this, QStringLiteral("Confirm delete"),
                                     QStringLiteral("Are you sure you want to delete this form?"));
    // A dialog closed without an answer counts as no, and nothing is deleted.
    if (!self || !confirmed.value_or(false))
        co_return;
    setBusy(true);
    const auto refresh = m_refresh;
    // Carries the error out of the catch block, since co_await isn't allowed inside one and the
    // ending is the same for success and failure.
    std::optional<QString> failure;
    try {
        co_await data_manager::deleteSubmission(m_submission);
    } catch (const std::exception &e) {
        failure = logFailure(QStringLiteral("Error deleting form"), &e);
    }
    if (self)
        endBusyAction(refresh, failure ? QStringLiteral("The form could not be deleted: ") + *failure
                                       : std::optional<QString>());
}

QCoro::Task<void> SubmissionDisplay::duplicate()
{
    const QPointer<SubmissionDisplay> self(this);
    setBusy(true);
    const auto refresh = m_refresh;
    // Keeps the definition, and with it the submit function being awaited, alive even if the
    // display goes.
    const auto definition = m_definition;
    std::optional<QString> failure;
    try {
        SubmissionPtr copy = m_submission->copy(true);
        // A duplicate of one of the server's defaults is the user's own record.
        copy->readOnly = false;
        // Written before the form's own submit step, which is optional; a form without one is
        // finished here.
        copy->write();
        if (definition->submit)
            co_await definition->submit(copy);
    } catch (const std::exception &e) {
        failure = logFailure(QStringLiteral("Error duplicating form"), &e);
    }
    // The refresh also runs after a failure, so the list is reloaded whatever was stored by then.
    if (self)
        endBusyAction(refresh, failure ? QStringLiteral("The form could not be saved: ") + *failure
                                       : std::optional<QString>());
}

QCoro::Task<void> SubmissionDisplay::shareDuplicate()
{
    const QPointer<SubmissionDisplay> self(this);
    // Remembered now, as the place to show the code if this display is gone when it arrives.
    const QPointer<QWidget> window = this->window();
    const std::optional<bool> confirmed =
        co_await UIUtil::alertDialog(this, QStringLiteral("Confirm duplicate"),
                                     QStringLiteral("Are you sure you want to create a code to share this form?"));
    if (!self || !confirmed.value_or(false))
        co_return;
    // Copied before the wait, because the result may be shown after m_definition has been
    // destroyed with the display.
    const QString title = m_definition->title;
    setSharing(true);
    // Stays empty when the request throws, which is what leads to the failure message below.
    std::optional<QString> code;
    try {
        code = co_await data_manager::createSharingCode(m_submission);
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("Error creating sharing code"), &e);
    }
    if (self)
        setSharing(false);
    // The code exists on the server now, so it is shown even if this display has gone.
    QWidget *context = self ? static_cast<QWidget *>(self) : window.data();
    // With both the display and its window gone, there is nothing to show the result on.
    if (!context)
        co_return;
    if (!code)
        UIUtil::showMessage(context, QStringLiteral("code generation failed!\nTry again later"));
    else
        co_await sharing_display::showSharingCode(context, title, *code);
    if (self)
        emit actionFinished();
}

QCoro::Task<void> SubmissionDisplay::download()
{
    const QPointer<SubmissionDisplay> self(this);
    // Disables both Download and Preview until the export is over.
    setExporting(true);
    // g++ 12 cannot keep a braced list alive across co_await.
    SubmissionList one;
    one << m_submission;
    co_await pdf_actions::download(this, one, m_definition);
    // Members may be used again only if the display survived the wait; otherwise its buttons are
    // gone too.
    if (!self)
        co_return;
    setExporting(false);
    emit actionFinished();
}

QCoro::Task<void> SubmissionDisplay::previewPdf()
{
    const QPointer<SubmissionDisplay> self(this);
    // Uses the same switch as download(), so neither export can be started from these buttons
    // while the other is running.
    setExporting(true);
    // g++ 12 cannot keep a braced list alive across co_await.
    SubmissionList one;
    one << m_submission;
    co_await pdf_actions::preview(this, one, m_definition);
    if (!self)
        co_return;
    setExporting(false);
    emit actionFinished();
}

/*
 * Lets the user fill in a form page by page and submits it. A change in a field reaches update,
 * which recomputes hazard values, runs the definition's hook and calls redraw for the fields,
 * buttons and Tab order. next and previous change m_page, then call rebuildDisplay and redraw in
 * that order. submit checks the page, shows a spinner, runs the action, waits for the store's
 * report or a page choice, and emits submitFinished if the form still exists. m_loading keeps a
 * second submission from starting meanwhile.
 */
#include "EditForm.h"

#include "DataUpdated.h"

#include "FormDisplay.h"
#include "FormFieldWidget.h"
#include "HazardFieldDef.h"
#include "RoundButton.h"
#include "Spinner.h"
#include "StackTrace.h"
#include "UIUtil.h"
#include "log_manager.h"

#include <QApplication>
#include <QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

using ombrel::Value;
using ombrel::ValueMap;

namespace {

// Logs a step that failed after the form was saved; the user is told once the editor reports.
QString followUpFailed(const QString &what, const std::exception &error)
{
    log_manager::logError(what + QStringLiteral(": ") + QString::fromUtf8(error.what()), ombrel::currentStackTrace(1));
    return QStringLiteral("Form saved, but a follow-up step failed: ") + QString::fromUtf8(error.what());
}


// The form's closing words, in a dialog of their own; the editor may be gone by now.
QCoro::Task<void> showSubmissionMessage(QPointer<QWidget> context, QString message)
{
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("submissionMessage"));
    auto *column = new QVBoxLayout(dialog);
    auto *text = new QLabel(message, dialog);
    text->setObjectName(QStringLiteral("message"));
    text->setWordWrap(true);
    text->setMinimumWidth(320);
    column->addWidget(text);
    auto *done = new QPushButton(QStringLiteral("DONE"), dialog);
    done->setObjectName(QStringLiteral("dialogButton_DONE"));
    done->setProperty("raised", true);
    done->setStyleSheet(QStringLiteral("color: white;"));
    column->addWidget(done, 0, Qt::AlignRight);
    QObject::connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
    // Waiting for the dialog to close makes submit hold back submitFinished until the user has
    // read the message.
    co_await UIUtil::openDialog(context, dialog);
}

} // namespace

EditForm::EditForm(std::shared_ptr<FormEditingController> controller, QWidget *parent)
    : QWidget(parent), m_controller(std::move(controller))
{
    setObjectName(QStringLiteral("editForm"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (isMultipage()) {
        buildProgress();
        column->addWidget(m_progress);
    }
    m_body = new QStackedWidget(this);
    auto *spinnerPage = new QWidget(m_body);
    spinnerPage->setObjectName(QStringLiteral("savingSpinner"));
    auto *spinnerColumn = new QVBoxLayout(spinnerPage);
    spinnerColumn->addStretch(1);
    spinnerColumn->addWidget(new Spinner(palette().color(QPalette::Highlight), 40, spinnerPage), 0, Qt::AlignCenter);
    spinnerColumn->addStretch(1);
    // The spinner must be added first and the form second: setLoading switches between them by
    // index, 0 and 1.
    m_body->addWidget(spinnerPage);

    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(QStringLiteral("formScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    auto *contentColumn = new QVBoxLayout(m_content);
    contentColumn->setContentsMargins(0, 0, 0, 10);
    contentColumn->setSpacing(0);
    // Only the button row is placed here. rebuildDisplay later inserts the fields above it at
    // index 0, and the stretch below keeps a short form at the top.
    auto *actionRow = new QWidget(m_content);
    actionRow->setObjectName(QStringLiteral("actionRow"));
    m_actions = new QHBoxLayout(actionRow);
    m_actions->setContentsMargins(10, 10, 10, 0);
    contentColumn->addWidget(actionRow);
    contentColumn->addStretch(1);
    m_scroll->setWidget(m_content);
    m_body->addWidget(m_scroll);
    m_body->setCurrentWidget(m_scroll);
    column->addWidget(m_body, 1);

    // Ctrl+Enter moves on from anywhere on the page; a plain Enter in a box never does.
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        // Return and the keypad's Enter are different keys to Qt, so each needs a shortcut of its
        // own.
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &EditForm::runRight);
    }
    // Order matters: rebuildDisplay creates m_display, which redraw uses at once, and both need
    // the layouts built above.
    rebuildDisplay();
    redraw();
}

bool EditForm::isMultipage() const
{
    return m_controller->definition->multipage;
}

int EditForm::pageCount() const
{
    return m_controller->definition->pages().size();
}

FormAction EditForm::submitAction(const FormDefinition &definition)
{
    // The hook is copied into the closure, so the action holds no reference to the definition. Its
    // result takes on ActionResult, the type that page actions return too.
    SubmitHook submit = definition.submit;
    return [submit](SubmissionPtr submission) -> ActionResult { return submit(std::move(submission)); };
}

bool EditForm::skipsToEnd(const FieldDefPtr &field, const ValueMap &data) const
{
    const auto &conditions = m_controller->definition->skipToEndConditions;
    if (!conditions)
        return false;
    for (const SkipDefinition &condition : *conditions) {
        if (condition.id != field->id())
            continue;
        const Value current = data.value(field->id());
        // A condition may name either the stored value or the result the field gives for it. A
        // mismatch does not end the loop, since one field can have several conditions.
        if (current == condition.value || field->getResult(current) == condition.value)
            return true;
    }
    return false;
}

FieldList EditForm::fieldsToShow() const
{
    const FormDefinition &definition = *m_controller->definition;
    const FormDefinition::Pages pages = definition.pages();
    FieldList shown;
    // A page index outside the form gives an empty list, which also covers a form without pages.
    if (m_page < 0 || m_page >= pages.size())
        return shown;
    const ValueMap &data = m_controller->submission->data();
    for (const FieldDefPtr &field : pages.at(m_page)) {
        if (!definition.includeFormField || definition.includeFormField(field->id(), data))
            shown.append(field);
        // Tested for hidden fields as well, so an answer still held by one can end the page. With
        // fields A, B and C and a condition met on B, C is dropped; fields of other pages are not
        // affected.
        if (skipsToEnd(field, data))
            break;
    }
    return shown;
}

void EditForm::buildProgress()
{
    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("pageProgress"));
    auto *column = new QVBoxLayout(m_progress);
    column->setContentsMargins(10, 6, 10, 6);
    auto *numbers = new QHBoxLayout;
    const int count = pageCount();
    for (int i = 0; i < count; ++i) {
        auto *number = new QLabel(QString::number(i + 1), m_progress);
        number->setObjectName(QStringLiteral("pageNumber_%1").arg(i + 1));
        number->setAlignment(Qt::AlignCenter);
        numbers->addWidget(number, 1);
    }
    column->addLayout(numbers);
    m_progressBar = new QProgressBar(m_progress);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(6);
    // Four pages give the range 0 to 3, so m_page is the bar's value as it stands and the last
    // page fills it. The upper end is at least 1 because a range of 0 to 0 would show a busy
    // indicator.
    m_progressBar->setRange(0, qMax(1, count - 1));
    column->addWidget(m_progressBar);
}

void EditForm::rebuildDisplay()
{
    if (m_display) {
        // Rows of the page going away no longer order the Tab key.
        disconnect(m_display, nullptr, this, nullptr);
        // Hidden at once so the old page does not show beside the new one, but deleted only from
        // the event loop, so code still running in its widgets can finish.
        m_display->hide();
        m_display->deleteLater();
    }
    // The display's callback holds a guarded pointer and does nothing once the form is gone.
    QPointer<EditForm> self(this);
    m_display = new FormDisplay(
        fieldsToShow(), m_controller->submission, 10,
        [self](SubmissionPtr submission, const QString &fieldName, const Value &fieldData) {
            if (self)
                self->update(std::move(submission), fieldName, fieldData);
        },
        false, nullptr, m_content);
    static_cast<QVBoxLayout *>(m_content->layout())->insertWidget(0, m_display);
    connect(m_display, &FormDisplay::controlsChanged, this, &EditForm::orderTabStops);
    m_display->show();
}

void EditForm::update(SubmissionPtr submission, const std::optional<QString> &fieldName, const Value &fieldData)
{
    const FormDefinition &definition = *m_controller->definition;
    ValueMap &data = submission->data();
    // Hazards are recomputed on every change, whichever field it was, and before fieldUpdated, so
    // the hook works from current values. Each result goes into the same map, where later hazards
    // can read it.
    for (const FieldDefPtr &field : definition.allFields()) {
        if (const auto hazard = std::dynamic_pointer_cast<const HazardFieldDef>(field))
            data.insert(hazard->id(), hazard->calculate(data));
    }
    // The hook returns the data to go on with. redraw follows, so fields it makes appear or
    // disappear change at once.
    if (fieldName && definition.fieldUpdated)
        submission->setData(definition.fieldUpdated(*fieldName, fieldData, submission));
    redraw();
}

// Brings the current page in line with the data without creating a new display. The field list is
// worked out again because answers decide what is shown; the Tab order comes last because it takes
// in both the fields and the buttons.
void EditForm::redraw()
{
    m_display->setFields(fieldsToShow());
    m_display->refresh();
    rebuildActions();
    orderTabStops();
    if (m_progressBar)
        m_progressBar->setValue(m_page);
}

void EditForm::orderTabStops()
{
    // Fields shown again, rows added to a repeating field, and a page built
    // after its buttons would otherwise come last in the Tab order.
    QList<QWidget *> chain = m_display->focusChain();
    for (int i = 0; i < m_actions->count(); ++i) {
        // The row also holds a stretch, which has no widget.
        if (QWidget *button = m_actions->itemAt(i)->widget())
            chain.append(button);
    }
    // Most keystrokes change no control: the order set last still holds.
    const bool same = chain.size() == m_tabOrder.size() &&
                      std::equal(chain.cbegin(), chain.cend(), m_tabOrder.cbegin(),
                                 [](QWidget *w, const QPointer<QWidget> &set) { return w == set.data(); });
    if (same)
        return;
    // Kept as guarded pointers: a deleted control turns null and so cannot match a new one that
    // happens to get the same address.
    m_tabOrder.clear();
    for (QWidget *w : std::as_const(chain))
        m_tabOrder.append(w);
    // Links the controls in pairs from the front: A, B, C gives A to B, then B to C.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void EditForm::rebuildActions()
{
    const FormDefinition &definition = *m_controller->definition;
    const int last = pageCount() - 1;
    QString left;
    QString right;
    FormAction action;
    // Stays true for Submit. Only a special action on a page before the last clears it, and submit
    // then moves on to another page instead of finishing the form.
    bool lastPage = true;
    std::optional<QString> message;
    std::function<void()> onRight;
    if (!isMultipage()) {
        right = QStringLiteral("Submit");
        action = submitAction(definition);
    } else {
        if (m_page > 0)
            left = QStringLiteral("Prev");
        if (definition.specialPageActions && definition.specialPageActions->contains(m_page)) {
            const PageAction &special = definition.specialPageActions->value(m_page);
            action = special.actionFor(m_controller->submission->data());
            // A special page may have no action for the present answers; it then falls back to
            // Next or Submit like any other page.
            if (action) {
                right = special.name;
                lastPage = m_page == last;
                message = special.message;
            }
        }
        if (!action) {
            // Also holds for a form without pages, where last is -1.
            if (m_page >= last) {
                right = QStringLiteral("Submit");
                action = submitAction(definition);
            } else {
                right = QStringLiteral("Next");
            }
        }
    }
    // Rebuilt only when it changes, so typing never re-creates the buttons.
    const QString shown = left + QLatin1Char('|') + right + QLatin1Char('|') + QString::number(m_page);
    // The second of three plain pages has the key "Prev|Next|1". m_right is tested too, so a
    // missing button is built even when the key is unchanged.
    if (shown == m_actionsShown && m_right)
        return;
    m_actionsShown = shown;
    // takeAt hands over the layout item, which must be deleted here. The buttons themselves go
    // later, because the click now being handled may have come from one of them.
    while (QLayoutItem *item = m_actions->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    QPointer<EditForm> self(this);
    if (!left.isEmpty()) {
        QPushButton *prev = RoundButton::roundedButton(left, [self] {
            if (self)
                self->previous();
        });
        prev->setAutoDefault(false);
        prev->setAccessibleName(left);
        m_actions->addWidget(prev);
        prev->show();
    }
    m_actions->addStretch(1);
    std::function<void()> run;
    // A special action may itself be called "Next", so the text alone does not decide: only
    // without an action does the button just turn the page.
    if (right == QLatin1String("Next") && !action) {
        run = [self] {
            if (self)
                self->next();
        };
    } else {
        // The action and its settings are captured by value, as the button outlives this call.
        // m_loading is read at the click, not when the button is built.
        run = [self, action, lastPage, message] {
            if (self && !self->m_loading)
                QCoro::connect(self->submit(action, lastPage, message), self.data(), [] {});
        };
    }
    m_right = RoundButton::roundedButton(right, run);
    m_right->setAutoDefault(false);
    m_right->setAccessibleName(right);
    m_right->setToolTip(tr("Ctrl+Enter"));
    m_actions->addWidget(m_right);
    m_right->show();
}

void EditForm::runRight()
{
    // Goes through the button's own click, so the shortcut does exactly what the button does and
    // has no effect while it is hidden, disabled or saving.
    if (m_right && m_right->isVisible() && m_right->isEnabled() && !m_loading)
        m_right->click();
}

bool EditForm::pagePasses()
{
    // A box that keeps its text until it loses the focus hands it over first,
    // also when the window had no focus to give up.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    // Must come before validate: a date box, for one, knows that its text is unreadable only after
    // reading it.
    m_display->commitPendingInput();
    if (m_display->validate())
        return true;
    if (FormFieldWidget *failed = m_display->firstFailure())
        m_scroll->ensureWidgetVisible(failed);
    return false;
}

void EditForm::next()
{
    if (!pagePasses())
        return;
    // No upper bound is tested here; rebuildActions offers Next only on pages before the last.
    ++m_page;
    rebuildDisplay();
    redraw();
    scrollToTop();
    emit pageShown(m_page);
}

void EditForm::previous()
{
    if (m_page <= 0)
        return;
    // The box in use hands over its text while its page is current, and the
    // page's controls go without passing the keyboard on (which would select
    // the next box's text).
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    // Going back does not validate the page, so an incomplete one never holds the user there.
    --m_page;
    rebuildDisplay();
    redraw();
    scrollToTop();
    emit pageShown(m_page);
}

void EditForm::scrollToTop()
{
    m_scroll->verticalScrollBar()->setValue(0);
    focusFirstInput();
}

void EditForm::focusFirstInput()
{
    // Not a Tab focus: that would select a box's text, and the next key would replace it.
    for (QWidget *control : m_display->focusChain()) {
        // Visibility is asked relative to the display, so a control counts even while the window
        // itself is not on screen yet.
        if (control->isVisibleTo(m_display) && control->isEnabled()) {
            control->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void EditForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when a minimised window is restored; the
    // focus is then left alone.
    if (event->spontaneous())
        return;
    // Whoever opens the form types into it straight away; coming back to it
    // returns to the control last used.
    QWidget *last = focusWidget();
    // The control last used may be an action button or may have been hidden or disabled since. It
    // gets the focus back only if it belongs to the current display and can be used.
    if (last && m_display->isAncestorOf(last) && last->isVisibleTo(m_display) && last->isEnabled())
        last->setFocus(Qt::OtherFocusReason);
    else
        focusFirstInput();
}

void EditForm::setLoading(bool loading)
{
    m_loading = loading;
    m_body->setCurrentIndex(loading ? 0 : 1);
}

// The parameters are taken by value because the coroutine needs them after its first wait, when
// the button that passed them may be gone.
QCoro::Task<void> EditForm::submit(FormAction action, bool lastPage, std::optional<QString> message)
{
    QPointer<EditForm> self(this);
    if (!pagePasses()) {
        UIUtil::showMessage(this, QStringLiteral("Required data missing"));
        emit submitFinished();
        co_return;
    }
    UIUtil::showMessage(this, QStringLiteral("Saving data..."));
    setLoading(true);
    // These copies keep the controller, submission and definition alive if the form is deleted
    // during the save. After a wait, members may be used only once self has been tested.
    const auto controller = m_controller;
    const SubmissionPtr submission = controller->submission;
    const auto definition = controller->definition;
    const QPointer<QWidget> window = this->window();
    // Must precede the action, which is given this same submission.
    submission->packFields(fieldCodecs(definition->allFields()));

    // The form closes once it is stored, before its upload ends; a store that
    // refuses it keeps the form open with what was typed. Only its own report
    // counts: an action may store other submissions first (a new employee).
    const QString id = submission->getValue(QStringLiteral("ID")).toText();
    // Has three states: empty until a report comes, then true or false as the first report said.
    // Testing *stored therefore asks whether a report has come, not whether it was good. It is
    // shared because the upload's continuation can outlast this coroutine.
    auto stored = std::make_shared<std::optional<bool>>();
    // Connected before the action runs, since the store may report before the action returns.
    const QMetaObject::Connection storeReport = connect(
        &DataUpdated::instance(), &DataUpdated::submissionStored, qApp,
        [stored, id](const QString &storedId, bool ok) {
            if (!*stored && storedId == id)
                *stored = ok;
        });
    std::optional<ActionResult> result;
    try {
        // The catch below covers what is thrown before a task is handed back. An exception raised
        // inside the task appears only where the task is awaited.
        result.emplace(action(submission));
    } catch (const std::exception &error) {
        disconnect(storeReport);
        log_manager::logError(QStringLiteral("Error submitting form: ") + QString::fromUtf8(error.what()),
                              ombrel::currentStackTrace(1));
        if (self) {
            setLoading(false);
            UIUtil::showMessage(this, QStringLiteral("The form could not be saved: ") + QString::fromUtf8(error.what()));
            // The submission has been packed by now, so the page is built again from the data as
            // it stands.
            rebuildDisplay();
            redraw();
            emit submitFinished();
        }
        co_return;
    }
    // The upload goes on, and is reported, whether or not this editor is still open.
    const bool saved = std::holds_alternative<QCoro::Task<AddSubmissionResult>>(*result);
    if (saved) {
        QCoro::connect(std::get<QCoro::Task<AddSubmissionResult>>(std::move(*result)), qApp,
                       [stored, id](AddSubmissionResult outcome) {
                           // An action that stores nothing through the manager settles here.
                           if (!*stored)
                               emit DataUpdated::instance().submissionStored(id, outcome != AddSubmissionResult::failure);
                           data_manager::showSubmissionResult(outcome);
                       });
        // The signal also fires for other submissions, hence the loop. The listener above was
        // connected first, so *stored is already set when the matching signal resumes this
        // coroutine; if the report came earlier there is no wait at all.
        while (!*stored)
            co_await qCoro(&DataUpdated::instance(), &DataUpdated::submissionStored);
        disconnect(storeReport);
        // The store refused the form: the page returns with its answers, and the follow-up step,
        // onSubmitted and the closing message are all skipped. The continuation above reports the
        // outcome.
        if (!stored->value_or(false)) {
            if (self) {
                setLoading(false);
                rebuildDisplay();
                redraw();
                emit submitFinished();
            }
            co_return;
        }
    } else {
        disconnect(storeReport);
    }
    std::optional<QString> failure;
    // Runs after a save has been stored, but before a page action's task is awaited. An exception
    // does not stop the steps below; its message is kept and shown in place of the usual one.
    if (definition->postSubmission) {
        try {
            co_await definition->postSubmission(window, submission);
        } catch (const std::exception &error) {
            failure = followUpFailed(QStringLiteral("Error after submitting form"), error);
        }
    }
    std::optional<int> chosenPage;
    if (!saved) {
        try {
            const int page = co_await std::get<QCoro::Task<int>>(std::move(*result));
            chosenPage = page;
        } catch (const std::exception &error) {
            // Replaces a failure kept from the step above, so the user sees only the later one;
            // both are in the log.
            failure = followUpFailed(QStringLiteral("Error in page action"), error);
        }
    }
    // The form was closed meanwhile. Only a failure is still worth telling, on the window if that
    // is left; onSubmitted and the closing message are skipped.
    if (!self) {
        if (failure && window)
            UIUtil::showMessage(window, *failure);
        co_return;
    }
    setLoading(false);
    if (failure) {
        UIUtil::showMessage(this, *failure);
    } else if (saved) {
        UIUtil::showMessage(this, QStringLiteral("Form Saved.\nUploading ..."));
    } else if (chosenPage) {
        // What counts as the last page for a chosen page index: one per page,
        // or one per field on a single-page form.
        const int pages = definition->multipage ? definition->pages().size() : definition->allFields().size();
        // With three pages, choosing index 2 or more finishes the form, while 0 or 1 leaves
        // lastPage as the button set it.
        if (*chosenPage >= pages - 1)
            lastPage = true;
    } else {
        UIUtil::showMessage(this, QStringLiteral("Form submitted"));
    }
    // Without a chosen page the form moves on by one, from 0 to 1. The bounds turn a choice of -1
    // into 0 and stop at the last page.
    if (!lastPage)
        m_page = qBound(0, chosenPage.value_or(m_page + 1), pageCount() - 1);
    rebuildDisplay();
    redraw();
    scrollToTop();
    emit pageShown(m_page);
    // The callback may close the form, so what follows relies on the local copies and tests self
    // again at the end.
    if (lastPage && controller->onSubmitted)
        controller->onSubmitted();
    // A page action's own message takes precedence over the definition's general one.
    const std::optional<QString> shown = message ? message : definition->submissionMessge;
    if (shown)
        co_await showSubmissionMessage(window, *shown);
    if (self)
        emit submitFinished();
}

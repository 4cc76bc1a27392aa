/*
 * Wraps one submission in an editor under a title bar and decides whether the page may close. The
 * constructor keeps a deep copy of the starting data, and mayLeave compares the live data with it,
 * so only changed input leads to a question. The submit callback sets the flag that mayLeave tests
 * first, then takes the page off the navigator.
 */
#include "SingleFormPage.h"

#include "EditForm.h"
#include "Navigator.h"
#include "TitleBar.h"
#include "UIUtil.h"
#include "form_input.h"
#include "log_manager.h"

#include <QPointer>
#include <QVBoxLayout>

SingleFormPage::SingleFormPage(std::shared_ptr<const FormDefinition> definition, SubmissionPtr submission,
                               QWidget *parent)
    : QWidget(parent), m_definition(definition), m_initial(QVLFormSubmission::deepCopyMap(submission->data()))
{
    setObjectName(QStringLiteral("singleFormPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new TitleBar(definition->title, nullptr, this));
    // The callback lives in the shared controller, so it holds a guarded pointer and only logs
    // once the page is gone.
    QPointer<SingleFormPage> self(this);
    auto controller = std::make_shared<FormEditingController>(FormEditingController{
        std::move(submission), std::move(definition), [self] {
            log_manager::logInfo(QStringLiteral("Form submitted"));
            if (!self)
                return;
            self->m_submitted = true;
            Navigator *navigator = Navigator::of(self);
            // Popping while another page is on top would close that one.
            if (navigator && navigator->top() == self)
                navigator->pop();
        }});
    m_editor = new EditForm(controller, this);
    column->addWidget(m_editor, 1);
}

QCoro::Task<bool> SingleFormPage::mayLeave()
{
    if (m_submitted || form_input::entered(*m_definition, m_editor->controller()->submission->data()) ==
                           form_input::entered(*m_definition, m_initial))
        co_return true;
    const std::optional<bool> discard =
        co_await UIUtil::alertDialog(this, QStringLiteral("Discard this form?"),
                                     QStringLiteral("What you have entered has not been submitted and will be lost."));
    // A dialog closed without an answer counts as staying.
    co_return discard.value_or(false);
}

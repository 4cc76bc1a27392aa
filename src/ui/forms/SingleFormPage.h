#pragma once

#include "FormDefinition.h"
#include "LeaveGuard.h"
#include "QVLFormSubmission.h"

#include <QWidget>

class EditForm;

// One submission in the form editor on a page of its own, which closes
// itself once the form's last page has been submitted.
class SingleFormPage : public QWidget, public LeaveGuard
{
    Q_OBJECT
public:
    SingleFormPage(std::shared_ptr<const FormDefinition> definition, SubmissionPtr submission,
                   QWidget *parent = nullptr);

    EditForm *editor() const { return m_editor; }
    // Whether the form was submitted on its last page before the page closed.
    bool submitted() const { return m_submitted; }

    // Leaving with input that was never submitted asks first.
    QCoro::Task<bool> mayLeave() override;

private:
    std::shared_ptr<const FormDefinition> m_definition;
    ombrel::ValueMap m_initial;
    EditForm *m_editor;
    bool m_submitted = false;
};

#pragma once

#include "FormDefinition.h"
#include "QVLFormSubmission.h"

#include <QCoroTask>
#include <QWidget>
#include <functional>

// One stored submission, read-only, with its actions above it: Edit, Delete,
// Share Duplicate, Duplicate, Download and Preview.
class SubmissionDisplay : public QWidget
{
    Q_OBJECT
public:
    // `refresh` asks the owner's list to load again; the search page gives none.
    SubmissionDisplay(std::shared_ptr<const FormDefinition> definition, SubmissionPtr submission,
                      std::function<void()> refresh = {}, QWidget *parent = nullptr);

    const SubmissionPtr &submission() const { return m_submission; }

    QCoro::Task<void> edit();
    QCoro::Task<void> deleteSubmission();
    QCoro::Task<void> duplicate();
    QCoro::Task<void> shareDuplicate();
    QCoro::Task<void> download();
    QCoro::Task<void> previewPdf();

private:
    std::shared_ptr<const FormDefinition> m_definition;
    SubmissionPtr m_submission;
    std::function<void()> m_refresh;
};

#pragma once

#include "FormDefinition.h"
#include "QVLFormSubmission.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QStackedLayout;
class Spinner;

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

signals:
    // An action has finished all its work, the owner's reload included.
    void actionFinished();

private:
    void buildActions(QWidget *row);
    void setBusy(bool busy);
    // The end of Delete and Duplicate: the failure told, the owner's list asked to reload, the spinner gone.
    void endBusyAction(const std::function<void()> &refresh, const std::optional<QString> &failure);
    void setSharing(bool sharing);
    void setExporting(bool exporting);
    // Runs an action from a tap; its errors stay inside it.
    void launch(QCoro::Task<void> task);
    // The submission that Edit opens, and in which form.
    std::pair<std::shared_ptr<const FormDefinition>, SubmissionPtr> editTarget() const;

    std::shared_ptr<const FormDefinition> m_definition;
    SubmissionPtr m_submission;
    std::function<void()> m_refresh;
    QStackedLayout *m_pages = nullptr;
    QPointer<QWidget> m_shareAction;
    QPointer<Spinner> m_shareSpinner;
    QList<QPointer<QWidget>> m_pdfActions;
};

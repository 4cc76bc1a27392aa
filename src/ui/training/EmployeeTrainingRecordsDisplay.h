#pragma once

#include "FormDefinition.h"
#include "QVLFormSubmission.h"
#include "Value.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

// One employee's training records as a table: a row per record with Edit and
// Delete under it, a link to each record's certificate, and the whole group
// as a PDF to e-mail or to look at.
class EmployeeTrainingRecordsDisplay : public QWidget
{
    Q_OBJECT
public:
    // The list is the display's own: a deleted record leaves it at once.
    EmployeeTrainingRecordsDisplay(std::shared_ptr<const FormDefinition> definition, SubmissionList submissions,
                                   QWidget *parent = nullptr);

    // Makes this display the training record form's group display.
    static void install();

    const SubmissionList &submissions() const { return m_submissions; }

    // The text of a cell: a list joined with ",", anything else as text.
    static QString getRowText(const ombrel::Value &value);
    // A training date as "dd/MM/yyyy"; absent gives "".
    static QString getDate(const ombrel::Value &value);
    // Opens a stored file reference: the file server's copy of its "Filename"
    // and its "file_url", whichever it has. When no program can open a web
    // address, says so under `context` and offers to download and save it.
    static QCoro::Task<void> viewCert(ombrel::Value certificate, QPointer<QWidget> context = nullptr);

    QCoro::Task<void> edit(SubmissionPtr submission);
    QCoro::Task<void> deleteRecord(SubmissionPtr submission, int index);
    QCoro::Task<void> email();
    QCoro::Task<void> previewPdf();

private:
    void build();
    QWidget *getExportActions();
    QWidget *getTableRows();
    QWidget *getRowFrom(const SubmissionPtr &submission, int index);
    QWidget *getActionRow(const SubmissionPtr &submission, int index);
    QWidget *getCertificateLink(const SubmissionPtr &submission);
    // The group's PDF in the temporary folder; empty after an error, which
    // has then been logged and shown.
    QCoro::Task<QString> buildPdf();

    std::shared_ptr<const FormDefinition> m_definition;
    SubmissionList m_submissions;
    QVBoxLayout *m_column;
    QWidget *m_table = nullptr;
};

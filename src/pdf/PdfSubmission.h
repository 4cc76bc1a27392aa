#pragma once

#include "DateTime.h"
#include "FormDefinition.h"

#include <QCoroTask>
#include <QStringList>
#include <memory>

using DefinitionPtr = std::shared_ptr<const FormDefinition>;

// The base of the application's PDF builders; it also names their files.
class PdfSubmission
{
public:
    virtual ~PdfSubmission() = default;

    // The PDF of already decoded submissions, written into the user's cache
    // folder (0600); the file's path. Throws PdfError when the file cannot be made.
    virtual QCoro::Task<QString> getPDF(SubmissionList submissions, DefinitionPtr definition) = 0;

    // "dd-MM-yyyy"
    static const QString &dtf();
    // Characters to replace in file names, rows in order.
    static const QList<std::pair<QStringList, QString>> &replacements();

    // The file's name without folder and extension.
    static QString getFilename(const DefinitionPtr &definition, const SubmissionList &submissions,
                               const ombrel::DateTime &today = ombrel::DateTime::now());
    // The name before the replacements.
    static QString getFilenameContent(const DefinitionPtr &definition, const SubmissionList &submissions,
                                      const ombrel::DateTime &today = ombrel::DateTime::now());
};

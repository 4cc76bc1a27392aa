#pragma once

#include "PdfSubmission.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

// A form's PDF made from the screen: opened for a look, or saved where the
// user chooses and then opened. Every failure is logged and told to the user
// here; nothing is thrown.
namespace pdf_actions {

// Builds the PDF in the temporary folder and opens it with the default
// application (offering to save it when none can); its path, or empty when
// it could not be built.
QCoro::Task<QString> preview(QWidget *context, SubmissionList submissions, DefinitionPtr definition);
// Builds the PDF, asks where to save it (prefilled with its file name), copies
// it there and opens the copy; the saved path, or empty when the user
// cancelled or it failed.
QCoro::Task<QString> download(QWidget *context, SubmissionList submissions, DefinitionPtr definition);

// Opens a file with the default application (or the test opener); true when
// an application took it.
QCoro::Task<bool> openWithDefaultApp(QString path);
// Opens the PDF at `path`; when no program can, says so and offers to save a
// copy where the user chooses. True when it was opened.
QCoro::Task<bool> openOrOfferSave(QWidget *context, QString path);

// Asks where to save a file of that name (starting where the user last
// saved); none when cancelled. The test asker answers when one is set.
QCoro::Task<std::optional<QString>> askWhereToSave(QWidget *context, QString fileName);

// Test hooks; an empty function restores the platform's own service.
// True when the file was handed to an application.
using FileOpener = std::function<bool(const QString &path)>;
// The chosen path for a file of that name, none when cancelled.
using SavePathAsker = std::function<std::optional<QString>(const QString &fileName)>;
void setFileOpenerForTesting(FileOpener opener);
void setSavePathAskerForTesting(SavePathAsker asker);

} // namespace pdf_actions

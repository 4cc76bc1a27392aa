#pragma once

#include "Content.h"
#include "NetworkResult.h"
#include "QVLFormSubmission.h"
#include "Value.h"

#include <QCoroTask>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

enum class AddSubmissionResult { success, offline, failure };

// The application's gateway between its screens and the object store with
// its synchronisation.
namespace data_manager {

// Where result messages go (the UI installs one); without it none is shown.
using MessageSink = std::function<void(const QString &text, std::chrono::milliseconds duration)>;
void setMessageContext(MessageSink sink);

// Storing and synchronising.
QCoro::Task<AddSubmissionResult> addSubmission(SubmissionPtr submission);
QCoro::Task<AddSubmissionResult> submitToSever(SubmissionPtr submission);
QCoro::Task<bool> online();
QCoro::Task<AddSubmissionResult> updateFromServer(int tries = 0);
QCoro::Task<void> checkLocalUpdates();
// Posts the pending changes once more, signing in again with the remembered
// login when the server asks for it (as after a start without network). The
// outcome keeps a refusal (ACCESS_DENIED) apart from a server out of reach.
QCoro::Task<ombrel::NetworkResult> retryPendingUpload();
// Raises when the store cannot keep the deletion (the record stays).
QCoro::Task<bool> deleteSubmission(SubmissionPtr submission);
bool hasData();
void outputSubmissionCount(const QString &label);
void showSubmissionResult(AddSubmissionResult result, bool submission = true);

// Queries.
SubmissionList getAllSubmissions(const QString &formType, bool copy = false);
SubmissionPtr getSubmissionWhere(const QString &formType, const QString &key, const ombrel::Value &value);
QStringList getField(const QString &formType, const QString &key);
QStringList getEmployees();
QString getEmployeeName(const ombrel::ValueMap &data);
// The employee a stored reference names: its record's ID, or (as the server
// may send) the "ID" inside its data; null when none matches.
SubmissionPtr getEmployeeByID(const ombrel::Value &reference);
QStringList getWorker(bool firstPart); // each value once, first occurrence first
ombrel::ValueList confirmList(const ombrel::Value &value);
QStringList getControlsForHazard(const QString &hazard);
std::shared_ptr<Content> getContent(const QString &key);

// Server calls.
// A photo (isImage, not logs) that the server accepted is also kept here, with
// its upload result, in attachment_copies, for the PDFs.
QCoro::Task<std::optional<ombrel::ValueMap>> sendFile(QString path, bool isImage, bool logs = false,
                                                      QString message = QString(), int tries = 0);
// The upload result of a file of this account found by its ID, as its upload
// was answered ("ID", "Filename", "image_url" or "file_url"); none when the
// server does not know the file, is out of reach or does not answer.
QCoro::Task<std::optional<ombrel::ValueMap>> getFile(QString fileId, int tries = 0);
QCoro::Task<std::optional<QString>> createSharingCode(SubmissionPtr submission);
QCoro::Task<bool> redeemSharingCode(QString code);

// Steps of the above, reachable for tests.
QCoro::Task<bool> updateServer(int tries = 0);
QCoro::Task<bool> testResult(ombrel::NetworkResult result);
void fixMembersEntries();
bool posting();

} // namespace data_manager

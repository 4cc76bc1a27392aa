#pragma once

#include "Content.h"
#include "NetworkResult.h"
#include "QVLFormSubmission.h"
#include "Value.h"

#include <QCoroTask>
#include <QSet>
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

// Where getAllSubmissions lists a submission: the read-only defaults first,
// in their order, then the stored ones newest first by Created (those without
// it last), equal dates in the order the store first gave them.
struct ListPlace
{
    qsizetype defaultIndex = -1;                   // -1: a stored submission
    std::optional<std::pair<qint64, int>> created; // milliseconds since the epoch, microseconds beyond
    quint64 seq = 0;                               // the store's order
    // True when this one is listed before `other`.
    bool before(const ListPlace &other) const;
};

struct ListedSubmission
{
    SubmissionPtr submission; // a twin, as getAllSubmissions gives it
    ListPlace place;
};

// Which listing of a form type a reader last saw; the default one, none.
struct ListingVersion
{
    quint64 at = 0;
    quint64 generation = 0;
};

struct ListingChanges
{
    ListingVersion version; // to pass next time
    // True: `listed` is the whole listing, in its order, and nothing is said
    // of what changed. False: the submissions of `touched` may have changed
    // or left; those still listed are in `listed`, and nothing else changed.
    bool whole = true;
    QSet<QString> touched;
    QList<ListedSubmission> listed;
};

// What changed in getAllSubmissions(formType) since the listing `since`:
// after a few writes, only the records written are read again, so that a
// reader that keeps the list can follow them one by one.
ListingChanges getListingChanges(const QString &formType, const ListingVersion &since, bool copy = false);
// The listing now, and whether it changed since `since`.
ListingVersion listingVersion(const QString &formType);
bool listingChanged(const QString &formType, const ListingVersion &since);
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

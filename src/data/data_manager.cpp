/*
 * Stores form submissions, exchanges them with the server and answers lookups by form type from a
 * cache. A submission is written to the local store first, announced through DataUpdated and then
 * posted; posts pass one gate, and a refused post leads to a new login before the next try.
 * Lookups go through records(), which keeps one listing per form type and brings it up to date
 * from the store's change journal. The server calls at the end send or fetch files and sharing
 * codes, and reduce the answer to a map, a text or a flag.
 */
#include "data_manager.h"

#include "DataUpdated.h"
#include "DefaultRecord.h"
#include "Json.h"
#include "ObjectStore.h"
#include "Ombrel.h"
#include "PlatformServices.h"
#include "Query.h"
#include "StackTrace.h"
#include "attachment_copies.h"
#include "log_manager.h"

#include <QCoroSignal>
#include <QFile>
#include <QSet>

using namespace ombrel;
using namespace std::chrono_literals;

DataUpdated &DataUpdated::instance()
{
    static DataUpdated singleton;
    return singleton;
}

namespace data_manager {

namespace {

// Wakes those waiting for the running post.
class PostGate : public QObject
{
    Q_OBJECT
public:
    // Set for the whole length of a post, its awaits included. guardedPost() alone changes it;
    // posting() reports it.
    bool posting = false;
signals:
    // Emitted after `posting` is cleared, so that a waiter which wakes and tests the flag finds it
    // free.
    void finished();
};

PostGate &gate()
{
    static PostGate g;
    return g;
}

// Holds an empty function until setMessageContext() fills it; showSubmissionResult() tests for
// that before calling it.
MessageSink &sink()
{
    static MessageSink s;
    return s;
}

// The journal's class names are compared with this one ignoring case, in patch() and in
// getListingChanges().
const QString submissionClass = QStringLiteral("QVLFormSubmission");

QString textOf(const Value &v)
{
    return v.toText();
}

// Posts the local changes; a post asked for while another runs waits for it,
// so two posts never overlap and none is refused.
QCoro::Task<NetworkResult> guardedPost()
{
    // A loop, not a single wait: one signal wakes all waiters, the first to resume takes the gate,
    // and the others must find it taken and wait again.
    PostGate &g = gate();
    while (g.posting)
        co_await qCoro(&g, &PostGate::finished);
    // No co_await stands between the last test of the flag and this line, so no other coroutine of
    // the same thread can take the gate in between.
    g.posting = true;
    // A destructor opens the gate, so it opens on a normal return and also when the post throws.
    // Without that, one exception would leave later posts waiting for good.
    struct Release
    {
        ~Release()
        {
            gate().posting = false;
            emit gate().finished();
        }
    } release;
    // On success the uploaded signal goes out while the gate is still closed: a listener that asks
    // for another post at once will wait for this one to end.
    const NetworkResult result = co_await Ombrel::postUpdate();
    if (result.status == Status::SUCCESS)
        emit DataUpdated::instance().uploaded();
    co_return result;
}

// The answer of the last post, after signing in again on each refusal; none
// once six posts were refused.
QCoro::Task<std::optional<NetworkResult>> postWithRetries(int tries)
{
    // Counting from 0, the posts run with tries 0 to 5, which makes six; the call with 6 gives up.
    if (tries > 5)
        co_return std::nullopt;
    const NetworkResult result = co_await guardedPost();
    // testResult() is true for any status but ACCESS_DENIED, so a failed post is returned here
    // too. Callers must still look at the status.
    if (co_await testResult(result))
        co_return result;
    // testResult() has already tried to log in by now. The outcome of this update is not looked
    // at; the next post shows whether access is back.
    co_await Ombrel::update();
    co_return co_await postWithRetries(tries + 1);
}

// Null when the object is of another class, or is null itself; callers skip such entries.
SubmissionPtr asSubmission(const DataObjectPtr &o)
{
    return std::dynamic_pointer_cast<QVLFormSubmission>(o);
}

} // namespace

void setMessageContext(MessageSink s)
{
    sink() = std::move(s);
}

bool posting()
{
    return gate().posting;
}

// ---- storing and synchronising --------------------------------------------

QCoro::Task<AddSubmissionResult> addSubmission(SubmissionPtr submission)
{
    // The position is an extra: an exception from the location service is logged and the
    // submission is stored without it.
    try {
        platform::LocationService &location = platform::PlatformServices::location();
        if (co_await location.serviceEnabled()) {
            // The user is asked once, and just when the answer so far is "denied". After
            // "deniedForever" there is no request and no position.
            auto permission = co_await location.checkPermission();
            if (permission == platform::LocationPermission::denied)
                permission = co_await location.requestPermission();
            if (permission != platform::LocationPermission::denied
                && permission != platform::LocationPermission::deniedForever) {
                // Without a position, "Lat" and "Lng" are left as they were in the submission.
                if (const auto position = co_await location.currentPosition()) {
                    submission->setValue(QStringLiteral("Lat"), position->latitude);
                    submission->setValue(QStringLiteral("Lng"), position->longitude);
                }
            }
        }
    } catch (const std::exception &e) {
        log_manager::logError(QString::fromUtf8(e.what()), currentStackTrace(1));
    }
    co_return co_await submitToSever(submission);
}

// Writes first and posts afterwards, so a lost connection costs no data. The result "offline"
// means stored but not uploaded. "failure" means either that the store refused the record or that
// it is stored and the server refused six posts.
QCoro::Task<AddSubmissionResult> submitToSever(SubmissionPtr submission)
{
    outputSubmissionCount(QStringLiteral("Submission before write"));
    if (!submission->created())
        submission->setCreated(DateTime::now());
    // Given before the write, so that whoever waits for this one can tell
    // its report from another submission's, even when the store refuses it.
    const QString id = submission->getValue(QStringLiteral("ID")).toText();
    // A store that refused it (a full disk, a read-only file) must not be
    // reported as saved: the store has already logged why.
    if (!submission->write()) {
        log_manager::logError(QStringLiteral("The submission could not be stored"));
        emit DataUpdated::instance().submissionStored(id, false);
        co_return AddSubmissionResult::failure;
    }
    // Sent before any network step, so whoever waits for the record to be stored does not wait for
    // the upload.
    emit DataUpdated::instance().submissionStored(id, true);
    outputSubmissionCount(QStringLiteral("Submission after write"));
    DataUpdated::instance().notifyListeners();
    if (!co_await online())
        co_return AddSubmissionResult::offline;
    const std::optional<NetworkResult> posted = co_await postWithRetries(0);
    if (!posted)
        co_return AddSubmissionResult::failure;
    // A post that never reached the server (or that it failed) leaves the
    // submission stored here and waiting: that is not "submitted".
    if (posted->status != Status::SUCCESS) {
        log_manager::logWarning(QStringLiteral("Submission stored, upload failed: ") + statusName(posted->status));
        co_return AddSubmissionResult::offline;
    }
    co_return AddSubmissionResult::success;
}

QCoro::Task<bool> online()
{
    co_return co_await platform::PlatformServices::connectivity().online();
}

// True says that some post was not refused, not that it succeeded: a post that failed to reach the
// server gives true as well. A higher starting count leaves fewer posts, so 4 allows two, with
// tries 4 and 5.
QCoro::Task<bool> updateServer(int tries)
{
    const std::optional<NetworkResult> posted = co_await postWithRetries(tries);
    co_return posted.has_value();
}

// Tells a caller whether to go on with `result` or to repeat its request. False comes after one
// login attempt, whether or not that login worked, so each caller that repeats needs its own limit
// on tries.
QCoro::Task<bool> testResult(NetworkResult result)
{
    if (result.status != Status::ACCESS_DENIED)
        co_return true;
    const NetworkResult login = co_await Ombrel::autoLogin();
    log_manager::logInfo(QStringLiteral("auto login result status"));
    log_manager::logInfo(statusName(login.status));
    co_return false;
}

// Posts just when the store has unsent objects. The outcome is dropped: updateFromServer() goes on
// to ask for an update and reads the refusal or failure from that.
QCoro::Task<void> checkLocalUpdates()
{
    if (!Ombrel::getUpdated().objects.isEmpty())
        co_await guardedPost();
}

// Logs in at most once and posts at most twice, unlike postWithRetries(), and hands back the
// status so that the caller can tell a refusal from a server out of reach.
QCoro::Task<NetworkResult> retryPendingUpload()
{
    const NetworkResult first = co_await guardedPost();
    if (first.status != Status::ACCESS_DENIED)
        co_return first;
    const NetworkResult login = co_await Ombrel::autoLogin();
    log_manager::logInfo(QStringLiteral("auto login result status"));
    log_manager::logInfo(statusName(login.status));
    if (login.status == Status::FAILED)
        co_return login; // out of reach, or the server failed
    // A login that reports success but leaves no member ID is not taken as one; it falls through
    // to the refusal below.
    if (login.status == Status::SUCCESS && !Ombrel::memberID().isEmpty())
        co_return co_await guardedPost();
    // Any other answer to a login is a refusal, whatever its code.
    co_return NetworkResult{Status::ACCESS_DENIED, login.body};
}

// Sends local changes, then fetches the server's. After a refusal it starts over from the top, so
// the connection is tested again on each try and losing it midway ends in "offline", not
// "failure".
QCoro::Task<AddSubmissionResult> updateFromServer(int tries)
{
    if (!co_await online())
        co_return AddSubmissionResult::offline;
    if (tries > 5)
        co_return AddSubmissionResult::failure;
    // Must come before the update, so that unsent local changes are offered to the server before
    // its records come in.
    co_await checkLocalUpdates();
    const NetworkResult result = co_await Ombrel::update();
    if (!co_await testResult(result))
        co_return co_await updateFromServer(tries + 1);
    // A server that cannot be reached, or that answers with an error, has
    // updated nothing: that is no success to report or to log.
    if (result.status != Status::SUCCESS) {
        log_manager::logWarning(QStringLiteral("Update failed: ") + statusName(result.status));
        co_return AddSubmissionResult::failure;
    }
    // The repair runs before the listeners are told, so that they read records whose employee
    // links are already filled in.
    fixMembersEntries();
    DataUpdated::instance().notifyListeners();
    co_return AddSubmissionResult::success;
}

// Throws when the store refuses the deletion, so callers must be ready for an exception. Otherwise
// the result is that of updateServer(): false just when the server kept refusing access.
QCoro::Task<bool> deleteSubmission(SubmissionPtr submission)
{
    if (!submission->deleteObject())
        throw std::runtime_error("the store could not keep the deletion");
    co_return co_await updateServer();
}

// A database version of 0 counts as having no data yet.
bool hasData()
{
    return Ombrel::getDataBaseVersion() > 0;
}

// The query has no form type, so the number covers the submissions of all forms together.
void outputSubmissionCount(const QString &label)
{
    log_manager::logInfo(QStringLiteral("SUBMISSIONS ") + label + QStringLiteral(" - ")
                         + QString::number(Ombrel::count(Query(submissionClass))));
}

// `submission` changes the offline text alone: a form was saved here, whereas an update simply did
// not happen. With no sink set, the result is dropped silently.
void showSubmissionResult(AddSubmissionResult result, bool submission)
{
    if (!sink())
        return;
    QString text;
    switch (result) {
    case AddSubmissionResult::success:
        text = QStringLiteral("Form submitted");
        break;
    case AddSubmissionResult::offline:
        text = submission ? QStringLiteral("Network offline.\nForm saved locally")
                          : QStringLiteral("Network offline.\nCouldn't update");
        break;
    case AddSubmissionResult::failure:
        text = QStringLiteral("Something went wrong.\nPlease try again later");
        break;
    }
    sink()(text, 4s);
}

// ---- queries -------------------------------------------------------------------

namespace {

// What the reads derive from the store, kept until the store next changes:
// with years of records, decoding every submission on every keystroke of a
// suggestion list is what makes a form page sluggish. A change to a few
// records reads only those again. Never handed out; callers get twins.
struct FormRecords
{
    // One line of the date-ordered listing. `submission` points to the same object as the entry in
    // `stored`, so patch() has to renew both when a record is read again.
    struct Dated
    {
        // The instant in milliseconds and the microseconds beyond: comparing
        // local QDateTimes looks up the time zone every time.
        std::optional<std::pair<qint64, int>> created;
        // Breaks ties between equal dates. An edited record keeps its number, so it does not jump
        // among records of the same date.
        quint64 seq; // the store's order
        QString id;
        SubmissionPtr submission;
    };

    // The store's change count this listing reflects; 0 marks a listing that was never filled.
    quint64 at = 0;
    // Renewed whenever entries may have moved without being named in the
    // store's journal (a rebuild, defaults read again): readers start over.
    quint64 generation = 0;
    quint64 lastChange = 0;             // the change count at which the listing last changed
    SubmissionList defaults;            // read-only, in query order
    SubmissionList stored;              // the store's order
    QHash<QString, qsizetype> position; // ID -> index in stored
    QHash<QString, quint64> seqOf;      // ID -> seq
    QList<Dated> newestFirst;           // by Created, then the store's order
    // Counts up even when records leave, so within one generation no two records share a number.
    quint64 nextSeq = 0;
};

// Newest first; equal dates (and missing ones, last) keep the store's order.
bool listedBefore(const FormRecords::Dated &a, const FormRecords::Dated &b)
{
    // An empty optional sorts below any value, and the swapped comparison puts the larger first:
    // (1000, 500) comes before (1000, 200), and a missing date comes last.
    if (a.created != b.created)
        return b.created < a.created;
    // Numbers are unique within a listing, which makes this a strict order without ties. std::sort
    // then gives one possible result, and lower_bound can find an exact entry.
    return a.seq < b.seq;
}

// One counter serves all form types and its first value is 1, so a renewed listing never repeats
// an earlier generation.
quint64 newGeneration()
{
    static quint64 last = 0;
    return ++last;
}

std::optional<std::pair<qint64, int>> createdKey(const SubmissionPtr &s)
{
    const std::optional<DateTime> when = s->created();
    if (!when)
        return std::nullopt;
    return std::make_pair(when->toMSecsSinceEpoch(), when->microsecond());
}

// Called by rebuild() and also by patch(). The new generation makes readers who hold an older
// version fetch the whole listing, as changes to defaults are not reported one by one.
void readDefaults(FormRecords &c, const QString &formType)
{
    c.generation = newGeneration();
    c.defaults.clear();
    for (const DataObjectPtr &o : Query(QStringLiteral("DefaultRecord")).where(QStringLiteral("FormType")).equalTo(formType).all()) {
        if (auto d = std::dynamic_pointer_cast<DefaultRecord>(o))
            c.defaults << d->asSubmission();
    }
}

// Starts from an empty listing, which also clears whatever a patch that broke off halfway left
// behind. Numbers begin at 0 again; the new generation keeps them from being compared with older
// ones.
void rebuild(FormRecords &c, const QString &formType)
{
    c = FormRecords();
    readDefaults(c, formType);
    // A list orders its records by date and marks those not uploaded: the
    // rest of a record (its values above all) is read when it is shown,
    // searched or changed. These few the table's index holds as well.
    const DataObjectList read = Query(submissionClass)
                                    .where(QStringLiteral("FormType"))
                                    .equalTo(formType)
                                    .readingFirst({QStringLiteral("State"), QStringLiteral("Created"), QStringLiteral("FormType")})
                                    .all();
    for (const DataObjectPtr &o : read) {
        if (SubmissionPtr s = asSubmission(o)) {
            const QString id = s->id();
            c.position.insert(id, c.stored.size());
            c.seqOf.insert(id, c.nextSeq);
            // The number is raised here, after `seqOf` took the same value on the line before, so
            // both places agree.
            c.newestFirst.append({createdKey(s), c.nextSeq++, id, s});
            c.stored << s;
        }
    }
    std::sort(c.newestFirst.begin(), c.newestFirst.end(), listedBefore);
}

// Reads again the records the journal names; false when rebuilding is cheaper.
bool patch(FormRecords &c, const QString &formType, const QList<StoreChange> &changes)
{
    QStringList ids; // in the order written: new records join the store's order so
    QSet<QString> seen;
    bool defaultsChanged = false;
    // Sorts the journal into submission IDs, each once however often it was written, and a flag
    // for the defaults. Other classes do not affect this listing.
    for (const StoreChange &change : changes) {
        if (change.className.compare(submissionClass, Qt::CaseInsensitive) == 0) {
            if (!seen.contains(change.id)) {
                seen.insert(change.id);
                ids << change.id;
            }
        } else if (change.className.compare(QLatin1String("DefaultRecord"), Qt::CaseInsensitive) == 0) {
            defaultsChanged = true;
        }
    }
    // The limit is an eighth of the listing but at least 64. With 1000 records, 125 changed IDs
    // are patched and 126 cause a rebuild; with 200 records the limit is 64, not 25. IDs of other
    // forms count too, since the form is not known yet.
    if (ids.size() > std::max<qsizetype>(64, c.stored.size() / 8))
        return false;
    // Defaults are read again as a whole, not one by one, and count as a change of the listing
    // even if no submission changed.
    if (defaultsChanged) {
        readDefaults(c, formType);
        c.lastChange = ObjectStore::changeCount();
    }
    if (ids.isEmpty())
        return true;

    ValueList wanted;
    for (const QString &id : std::as_const(ids))
        wanted << Value(id);
    // Holds the changed records that belong to this form now. An ID without an entry here was not
    // returned by the store or has another form type; both are treated as having left the listing.
    QHash<QString, SubmissionPtr> current;
    for (const DataObjectPtr &o : Ombrel::getAllByIDs(submissionClass, wanted)) {
        SubmissionPtr s = asSubmission(o);
        if (s && s->formType() == formType)
            current.insert(s->id(), s);
    }

    // A few changes: each old entry is found where its date and order put it,
    // instead of hashing every listed ID.
    bool found = ids.size() <= 16;
    // Has to run before `stored` takes the new objects, because the old date of each record is the
    // key to its old place.
    for (qsizetype i = 0; found && i < ids.size(); ++i) {
        const auto at = c.position.constFind(ids[i]);
        // Not listed before, so there is no old entry to take out.
        if (at == c.position.cend())
            continue;
        // The submission can stay null here, since the order looks at the date and the number
        // alone.
        const FormRecords::Dated old{createdKey(c.stored[*at]), c.seqOf.value(ids[i]), ids[i], nullptr};
        const auto it = std::lower_bound(c.newestFirst.begin(), c.newestFirst.end(), old, listedBefore);
        // If the entry at that place is another one, the date no longer matches the listing; the
        // search stops and the sweep below takes over.
        found = it != c.newestFirst.end() && it->id == ids[i];
        if (found)
            c.newestFirst.erase(it);
    }
    // Walks the whole listing and removes every changed ID. Entries the loop above already erased
    // do no harm.
    if (!found)
        c.newestFirst.removeIf([&seen](const FormRecords::Dated &d) { return seen.contains(d.id); });
    bool removed = false;
    bool listingChanged = defaultsChanged;
    QList<FormRecords::Dated> arrived;
    for (const QString &id : std::as_const(ids)) {
        const SubmissionPtr now = current.value(id);
        const auto at = c.position.constFind(id);
        // An ID that was not listed before and does not belong now changes nothing, so edits to
        // other forms leave this listing's `lastChange` alone.
        listingChanged = listingChanged || now || at != c.position.cend();
        if (at != c.position.cend()) {
            // A record that left is nulled, not erased: erasing would shift the indexes in
            // `position` that the rest of this loop still uses.
            c.stored[*at] = now; // null when it left this form
            removed = removed || !now;
        } else if (now) {
            // The size before appending is the index the new record is about to get.
            c.position.insert(id, c.stored.size());
            c.seqOf.insert(id, c.nextSeq++);
            c.stored << now;
        }
        // `seqOf` gives the old number for an edited record and the one just assigned for a new
        // record.
        if (now)
            arrived.append({createdKey(now), c.seqOf.value(id), id, now});
    }
    // Up to 16 records are each inserted at their sorted place; for more, one sort of the whole
    // list replaces the many insertions, each of which shifts the entries behind it.
    if (arrived.size() <= 16) {
        for (const FormRecords::Dated &entry : std::as_const(arrived))
            c.newestFirst.insert(std::lower_bound(c.newestFirst.begin(), c.newestFirst.end(), entry, listedBefore)
                                     - c.newestFirst.begin(),
                                 entry);
    } else {
        c.newestFirst.append(arrived);
        std::sort(c.newestFirst.begin(), c.newestFirst.end(), listedBefore);
    }
    // Closes the gaps and counts the indexes anew, while numbers stay with their IDs. If A, B, C
    // have numbers 0, 1, 2 and B leaves, C moves from index 2 to 1 but keeps number 2.
    if (removed) {
        c.stored.removeIf([](const SubmissionPtr &s) { return !s; });
        c.position.clear();
        QHash<QString, quint64> seqOf;
        for (qsizetype i = 0; i < c.stored.size(); ++i) {
            const QString id = c.stored[i]->id();
            c.position.insert(id, i);
            seqOf.insert(id, c.seqOf.value(id));
        }
        c.seqOf = seqOf;
    }
    // Left as it was when no entry of this form changed, so that listingChanged() can answer no
    // although the store as a whole moved on.
    if (listingChanged)
        c.lastChange = ObjectStore::changeCount();
    return true;
}

// Returns the up-to-date listing of a form type, patched where possible and rebuilt otherwise. The
// reference points into a QHash, so a call for another form type may move it: use it up before
// making such a call.
const FormRecords &records(const QString &formType)
{
    static QHash<QString, FormRecords> cache;
    FormRecords &c = cache[formType];
    // Taken before anything is read. A change that arrives during the reading has a higher count
    // and is picked up by the next call.
    const quint64 now = ObjectStore::changeCount();
    if (c.at == now)
        return c;
    const std::optional<QList<StoreChange>> changes = ObjectStore::changesSince(c.at);
    bool patched = false;
    // A listing never filled has nothing to patch, and a journal that cannot answer gives no list;
    // both lead to a rebuild.
    if (changes && c.at != 0) {
        try {
            // If this throws, the listing may be half changed. `patched` stays false, and the
            // rebuild replaces it whole.
            patched = patch(c, formType, *changes);
        } catch (const std::exception &e) {
            Ombrel::error(e);
        }
    }
    if (!patched) {
        rebuild(c, formType);
        c.lastChange = now;
    }
    c.at = now;
    return c;
}

// Defaults first, then the submissions newest first.
template<typename Visit>
void forEachListed(const QString &formType, Visit visit)
{
    // The visitor gets the cached objects themselves and returns false to stop. It must not change
    // them or pass them on without cloning.
    const FormRecords &r = records(formType);
    for (const SubmissionPtr &s : r.defaults)
        if (!visit(s))
            return;
    for (const FormRecords::Dated &d : r.newestFirst)
        if (!visit(d.submission))
            return;
}

} // namespace

// Always returns new objects, so callers may edit them. With `copy`, each clone is also put
// through the submission's own copy().
SubmissionList getAllSubmissions(const QString &formType, bool copy)
{
    SubmissionList list;
    const FormRecords &r = records(formType);
    list.reserve(r.defaults.size() + r.newestFirst.size());
    forEachListed(formType, [&list](const SubmissionPtr &s) {
        list << s->clone();
        return true;
    });
    if (copy) {
        for (SubmissionPtr &s : list)
            s = s->copy();
    }
    return list;
}

// Gives the order of forEachListed() to places held outside the cache: defaults by index, then
// submissions newest first, then by number. A submission carries the index -1, so a default at
// index 0 precedes it whatever its date.
bool ListPlace::before(const ListPlace &other) const
{
    if ((defaultIndex >= 0) != (other.defaultIndex >= 0))
        return defaultIndex >= 0;
    if (defaultIndex >= 0)
        return defaultIndex < other.defaultIndex;
    if (created != other.created)
        return other.created < created;
    return seq < other.seq;
}

// Answers with the differences since a version when it can, and with the whole listing otherwise.
// A caller holding differences removes the IDs in `touched` and puts the entries in `listed` at
// their places; `version` is what it passes next time.
ListingChanges getListingChanges(const QString &formType, const ListingVersion &since, bool copy)
{
    const FormRecords &r = records(formType);
    ListingChanges out;
    out.version = {r.at, r.generation};
    const auto twin = [copy](const SubmissionPtr &s) { return copy ? s->clone()->copy() : s->clone(); };
    std::optional<QList<StoreChange>> changes;
    // Differences need a version of the same generation, since numbers are comparable within one
    // alone. If the listing last changed at 40 and the caller has seen 42, the list is empty and
    // the journal is not asked.
    if (since.at != 0 && since.generation == r.generation)
        changes = r.lastChange <= since.at ? QList<StoreChange>() : ObjectStore::changesSince(since.at);
    // Reached for a first call, for another generation, or when the journal gives no answer for
    // that far back.
    if (!changes) {
        out.listed.reserve(r.defaults.size() + r.newestFirst.size());
        for (qsizetype i = 0; i < r.defaults.size(); ++i)
            out.listed.append({twin(r.defaults[i]), {i, std::nullopt, 0}});
        for (const FormRecords::Dated &d : r.newestFirst)
            out.listed.append({twin(d.submission), {-1, d.created, d.seq}});
        return out;
    }
    out.whole = false;
    for (const StoreChange &change : std::as_const(*changes)) {
        // The journal may name a record several times; the first mention is enough, because the
        // entry is taken from the present listing.
        if (change.className.compare(submissionClass, Qt::CaseInsensitive) != 0 || out.touched.contains(change.id))
            continue;
        out.touched.insert(change.id);
        const auto at = r.position.constFind(change.id);
        // Touched but not listed tells the caller to drop the record if it has it. IDs of other
        // forms end up here too, and for those there is nothing to drop.
        if (at == r.position.cend())
            continue;
        const SubmissionPtr &s = r.stored[*at];
        out.listed.append({twin(s), {-1, createdKey(s), r.seqOf.value(change.id)}});
    }
    return out;
}

ListingVersion listingVersion(const QString &formType)
{
    const FormRecords &r = records(formType);
    return {r.at, r.generation};
}

// A cheap test before getListingChanges(), by the same rules: a version of 0 or of another
// generation always counts as changed.
bool listingChanged(const QString &formType, const ListingVersion &since)
{
    const FormRecords &r = records(formType);
    return since.at == 0 || since.generation != r.generation || r.lastChange > since.at;
}

// Returns a clone of the first match in listing order, so a default wins over a submission and a
// newer one over an older; null when none matches. Comparing the text as well lets a number match
// the same number stored as text.
SubmissionPtr getSubmissionWhere(const QString &formType, const QString &key, const Value &value)
{
    const QString wanted = textOf(value);
    SubmissionPtr found;
    forEachListed(formType, [&](const SubmissionPtr &s) {
        const Value *v = s->data().find(key);
        if (v && (*v == value || textOf(*v) == wanted))
            found = s->clone();
        return !found;
    });
    return found;
}

// Collects the distinct texts in listing order, so defaults come first and then the newest
// entries. A field that is missing or null is left out.
QStringList getField(const QString &formType, const QString &key)
{
    QStringList values;
    QSet<QString> seen;
    forEachListed(formType, [&](const SubmissionPtr &s) {
        const Value *v = s->data().find(key);
        if (v && !v->isNull()) {
            const QString text = textOf(*v);
            if (!seen.contains(text)) {
                seen.insert(text);
                values << text;
            }
        }
        return true;
    });
    return values;
}

// Reads `stored` directly: the names come in the store's order and the defaults are not among
// them, unlike in getField().
QStringList getEmployees()
{
    QStringList names;
    QSet<QString> seen;
    for (const SubmissionPtr &s : records(QStringLiteral("Employee")).stored) {
        const Value *v = s->data().find(QStringLiteral("Name"));
        if (!v || v->isNull())
            continue;
        const QString name = textOf(*v);
        if (!seen.contains(name)) {
            seen.insert(name);
            names << name;
        }
    }
    return names;
}

namespace {

// The first item of a list, the value itself otherwise; null for an empty list.
std::optional<Value> firstOf(const Value &v)
{
    // An empty list has no first item and gives none, whereas a null value is passed on as it is.
    if (v.isList())
        return v.toList().isEmpty() ? std::nullopt : std::optional<Value>(v.toList().first());
    return v;
}

} // namespace

// Looks for the record's own ID first and then for a submission whose "ID" field holds the
// reference. A null or empty reference returns at once, before it could match a record with an
// empty ID.
SubmissionPtr getEmployeeByID(const Value &reference)
{
    const QString wanted = reference.isNull() ? QString() : textOf(reference);
    if (wanted.isEmpty())
        return {};
    SubmissionPtr found;
    forEachListed(QStringLiteral("Employee"), [&](const SubmissionPtr &s) {
        if (s->id() == wanted)
            found = s->clone();
        return !found;
    });
    return found ? found : getSubmissionWhere(QStringLiteral("Employee"), QStringLiteral("ID"), reference);
}

QString getEmployeeName(const ValueMap &data)
{
    SubmissionPtr employee;
    // Sources are tried in order of certainty: the employee's ID, then a record of the same name,
    // then the name as written in the data.
    if (const Value *id = data.find(QStringLiteral("EmployeeID")))
        employee = getEmployeeByID(*id);
    std::optional<Value> named;
    if (const Value *e = data.find(QStringLiteral("Employee")))
        named = firstOf(*e);
    if (!employee && named)
        employee = getSubmissionWhere(QStringLiteral("Employee"), QStringLiteral("Name"), *named);
    // A record that was found decides the answer, even when its own name is null; the written name
    // is not used then.
    if (employee) {
        const Value name = employee->data().value(QStringLiteral("Name"));
        return name.isNull() ? QString() : textOf(name);
    }
    if (named && !named->isNull())
        return textOf(*named);
    return QString(QLatin1String(""));
}

// Gathers distinct names, or phones when `firstPart` is false, from the two shapes in which
// "WorkersText" occurs: a list of maps, or one text with rows split at "|" and cells at a
// backtick.
QStringList getWorker(bool firstPart)
{
    QStringList out;
    QSet<QString> seen;
    const auto add = [&](const QString &v) {
        if (!seen.contains(v)) {
            seen.insert(v);
            out << v;
        }
    };
    const QString rowKey = firstPart ? QStringLiteral("Name") : QStringLiteral("Phone");
    for (const SubmissionPtr &s : records(QStringLiteral("StarterSiteCheck")).stored) {
        const Value workers = s->data().value(QStringLiteral("WorkersText"));
        if (workers.isList()) {
            for (const Value &row : workers.toList()) {
                if (row.isMap() && row.toMap().contains(rowKey))
                    add(textOf(row.toMap().value(rowKey)));
            }
        } else if (workers.isString()) {
            // For "A`1|B" the names are A and B, but the phones are just 1: the second row has a
            // single cell and is passed over.
            for (const QString &row : workers.toText().split(u'|')) {
                const QStringList cells = row.split(u'`');
                if (firstPart)
                    add(cells.first());
                else if (cells.size() >= 2)
                    add(cells.at(1));
            }
        }
    }
    return out;
}

// Brings a field to list form: null gives an empty list, a list stays as it is, text is split at
// backticks and any other value becomes the single item.
ValueList confirmList(const Value &value)
{
    if (value.isNull())
        return {};
    if (value.isList())
        return value.toList();
    if (value.isString()) {
        ValueList items;
        for (const QString &part : value.toText().split(u'`'))
            items << Value(part);
        return items;
    }
    return {value};
}

// Compares hazard names without regard to case or outer spaces. Every matching entry adds its
// controls, and repeated ones are kept.
QStringList getControlsForHazard(const QString &hazard)
{
    const QString wanted = hazard.trimmed().toLower();
    QStringList controls;
    forEachListed(QStringLiteral("Hazard"), [&](const SubmissionPtr &s) {
        ValueMap &data = s->data();
        const Value name = data.value(QStringLiteral("Hazard"));
        const QString text = name.isNull() ? QString() : textOf(name);
        if (text.trimmed().toLower() != wanted)
            return true;
        const Value c = data.value(QStringLiteral("Controls"));
        if (c.isList()) {
            for (const Value &item : c.toList())
                controls << textOf(item);
        } else if (c.isString()) {
            QString lines = c.toText().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            // One pass is not enough for longer runs: three line breaks become two, and the next
            // pass makes them one.
            while (lines.contains(QStringLiteral("\n\n")))
                lines.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
            // Text of one line is added as it stands. Otherwise the ends are trimmed first, so
            // that a closing line break yields no empty item: "a", a blank line, "b" and a final
            // break give just a and b.
            if (!lines.contains(u'\n'))
                controls << lines;
            else
                controls << lines.trimmed().split(u'\n');
        }
        return true;
    });
    return controls;
}

// Null when no record has the key.
std::shared_ptr<Content> getContent(const QString &key)
{
    return std::dynamic_pointer_cast<Content>(Query(QStringLiteral("Content")).where(QStringLiteral("Key")).equalTo(key).first());
}

// Fills in "EmployeeID" where a submission of these forms names an employee but has no ID yet.
// Records that already have the field are skipped, so running it after each update repeats no
// work.
void fixMembersEntries()
{
    static const ValueList types{Value("EmployeeInduction"), Value("EmployeeTrainingRecord"), Value("InjuryIncidentModel"),
                                 Value("InvestigationModel"), Value("InductionRecord"), Value("HealthAndSafetyMeetingRecord")};
    // The employee each name finds first, as getSubmissionWhere would.
    QHash<QString, QString> employeeByName;
    forEachListed(QStringLiteral("Employee"), [&](const SubmissionPtr &e) {
        const Value *name = e->data().find(QStringLiteral("Name"));
        // The first holder of a name keeps it. Looking names up in this table avoids a walk
        // through all employees for each submission.
        if (name && !employeeByName.contains(textOf(*name)))
            employeeByName.insert(textOf(*name), e->id());
        return true;
    });

    DataObjectList repaired;
    for (const DataObjectPtr &o : Query(submissionClass).where(QStringLiteral("FormType")).isIn(types).all()) {
        const SubmissionPtr s = asSubmission(o);
        if (!s)
            continue;
        ValueMap &data = s->data();
        const Value *employee = data.find(QStringLiteral("Employee"));
        // The field's presence is what counts: an "EmployeeID" that is there but null is left
        // alone too.
        if (!employee || data.contains(QStringLiteral("EmployeeID")))
            continue;
        const std::optional<Value> name = firstOf(*employee);
        if (!name)
            continue;
        const auto match = employeeByName.constFind(textOf(*name));
        // A name no employee has is left unlinked; a later run can still link it once such an
        // employee exists.
        if (match == employeeByName.cend())
            continue;
        const QString id = s->id();
        log_manager::logInfo(QStringLiteral("employee entry updated in submission ") + (id.isEmpty() ? QStringLiteral("-") : id));
        data.insert(QStringLiteral("EmployeeID"), Value(*match));
        // A submission whose preparation fails stays out of the batch, and the others are still
        // written.
        if (s->prepareWrite())
            repaired << s;
    }
    // One transaction for all of them: thousands of single writes take minutes.
    Ombrel::writeAll(repaired);
}

// ---- server calls ----------------------------------------------------------------

namespace {

// A stored submission keeps only a photo's file ID: the copy lets its PDF
// print the photo, offline too. The upload result is what the attachment
// editor takes from the answer.
void keepPhotoCopy(const QByteArray &bytes, const ValueMap &answer)
{
    if (answer.value(QStringLiteral("status")).toText() != QLatin1String("success"))
        return;
    // The file's details may sit under "result" or directly in the answer, so without "result" the
    // answer itself is used.
    const Value result = answer.contains(QStringLiteral("result")) ? answer.value(QStringLiteral("result")) : Value(answer);
    // The outcome is ignored on purpose of the upload, which has already succeeded; keep() logs
    // its own failures.
    if (result.isMap())
        attachment_copies::keep(bytes, result.toMap());
}

} // namespace

// Parameters are taken by value because the coroutine outlives the call: a reference could dangle
// after the first co_await. Returns the server's whole answer, whatever status it carries, or none
// when there is no JSON object or six requests were refused.
QCoro::Task<std::optional<ValueMap>> sendFile(QString path, bool isImage, bool logs, QString message, int tries)
{
    if (tries > 5)
        co_return std::nullopt;
    const qsizetype dot = path.lastIndexOf(u'.');
    const QString extension = dot < 0 ? path : path.mid(dot + 1);
    QFile file(path);
    // A file that cannot be read ends the upload at once, since repeating the request would not
    // help.
    if (!file.open(QIODevice::ReadOnly)) {
        log_manager::logError(QStringLiteral("Unable to read the file to upload: ") + file.errorString());
        co_return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    const QString encoded = QString::fromLatin1(bytes.toBase64());
    ValueMap data;
    data.insert(isImage ? QStringLiteral("image_ext") : QStringLiteral("file_ext"), Value(extension));
    data.insert(isImage ? QStringLiteral("image_data") : QStringLiteral("file_data"), Value(encoded));
    if (!message.isEmpty())
        data.insert(QStringLiteral("message"), Value(message));
    // `logs` decides first, so a log upload goes to its own method even if `isImage` is set; the
    // field names above still follow `isImage`.
    const QString method = logs ? QStringLiteral("upload_log_file")
                                : isImage ? QStringLiteral("upload_image") : QStringLiteral("upload_file");
    const NetworkResult result = co_await Ombrel::remoteProcedureCall(method, data);
    // After a refusal the call starts over and reads the file again, so a file changed meanwhile
    // is sent in its new state.
    if (!co_await testResult(result))
        co_return co_await sendFile(path, isImage, logs, message, tries + 1);
    if (!result.body)
        co_return std::nullopt;
    try {
        const Value answer = Json::parseValue(result.body->toUtf8());
        if (answer.isMap()) {
            if (isImage && !logs)
                keepPhotoCopy(bytes, answer.toMap());
            co_return answer.toMap();
        }
    } catch (const std::exception &) {
        // Not a JSON object: no usable answer.
    }
    co_return std::nullopt;
}

// Stricter than sendFile(): it returns just the inner "result" map, and none unless the status is
// "success". Refusals are repeated up to six requests in the same way.
QCoro::Task<std::optional<ValueMap>> getFile(QString fileId, int tries)
{
    if (tries > 5)
        co_return std::nullopt;
    ValueMap data;
    data.insert(QStringLiteral("ID"), Value(fileId));
    const NetworkResult result = co_await Ombrel::remoteProcedureCall(QStringLiteral("get_file"), data);
    if (!co_await testResult(result))
        co_return co_await getFile(fileId, tries + 1);
    if (!result.body)
        co_return std::nullopt;
    try {
        const Value answer = Json::parseValue(result.body->toUtf8());
        if (answer.isMap() && answer.toMap().value(QStringLiteral("status")).toText() == QLatin1String("success")) {
            const Value found = answer.toMap().value(QStringLiteral("result"));
            if (found.isMap())
                co_return found.toMap();
        }
    } catch (const std::exception &) {
        // Not a JSON object: no usable answer.
    }
    co_return std::nullopt;
}

// Makes a single request: a refusal is not followed by a login and a second try. None covers a
// refused, unreadable or incomplete answer alike.
QCoro::Task<std::optional<QString>> createSharingCode(SubmissionPtr submission)
{
    ValueMap request;
    request.insert(QStringLiteral("SubmissionID"), Value(submission->id()));
    const NetworkResult result = co_await Ombrel::remoteProcedureCall(QStringLiteral("get_sharing_code"), request);
    try {
        const Value answer = Json::parseValue(result.text().toUtf8());
        // Thrown to the handler below, so that an answer of the wrong shape is logged like one
        // that is not JSON.
        if (!answer.isMap())
            throw JsonError("the answer is not a JSON object");
        const ValueMap &map = answer.toMap();
        // An answer without success or without "result" returns none without a log line; a success
        // that lacks the code is logged below.
        if (map.value(QStringLiteral("status")).toText() != QLatin1String("success") || !map.contains(QStringLiteral("result")))
            co_return std::nullopt;
        const Value code = map.value(QStringLiteral("result")).isMap()
                               ? map.value(QStringLiteral("result")).toMap().value(QStringLiteral("sharingCode"))
                               : Value();
        if (code.isNull()) {
            log_manager::logError(QStringLiteral("Failed creating sharing code"));
            log_manager::logError(QString::fromUtf8(Json::dumpValue(answer)));
            co_return std::nullopt;
        }
        co_return textOf(code);
    } catch (const std::exception &e) {
        log_manager::logError(QString::fromUtf8(e.what()), currentStackTrace(1));
    }
    co_return std::nullopt;
}

// Also a single request without a new login. False stands for a refusal as well as for an answer
// that cannot be parsed, and the log tells them apart.
QCoro::Task<bool> redeemSharingCode(QString code)
{
    ValueMap request;
    request.insert(QStringLiteral("SharingCode"), Value(code));
    const NetworkResult result = co_await Ombrel::remoteProcedureCall(QStringLiteral("redeem_sharing_code"), request);
    try {
        const Value answer = Json::parseValue(result.text().toUtf8());
        if (answer.isMap() && answer.toMap().value(QStringLiteral("status")).toText() == QLatin1String("success"))
            co_return true;
        log_manager::logError(QStringLiteral("Failed redeeming sharing code: ") + code);
        log_manager::logError(QString::fromUtf8(Json::dumpValue(answer)));
    } catch (const std::exception &e) {
        log_manager::logError(QString::fromUtf8(e.what()), currentStackTrace(1));
    }
    co_return false;
}

} // namespace data_manager

#include "data_manager.moc"

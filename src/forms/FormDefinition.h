#pragma once

#include "FormAction.h"
#include "FormFieldDef.h"
#include "FormOptions.h"

#include <variant>

// A form whose list is the stored submissions of one form type, as
// data_manager::getAllSubmissions gives them, each then changed by `adjust`.
// Such a list follows the store record by record: after an edit only the
// records written are read and put where they belong, instead of the whole
// form being listed and sorted again.
struct StoredListing
{
    QString formType;
    bool copy = false; // deep copies, for an adjust that changes nested values
    // Changes one submission's data (never its Created); null: as stored.
    std::function<void(const SubmissionPtr &)> adjust;
    // The form types `adjust` reads: a change to one of them lists the form whole.
    QStringList reads;

    SubmissionList operator()() const;
};

// One form of the kit: its name, its fields on one page or several, and the
// hooks through which it adds its own behaviour. Built by the catalogue and
// never changed afterwards.
class FormDefinition : public FormOptions
{
public:
    using Pages = QList<FieldList>;
    // One list of fields, or, for a multi-page form, a list of pages.
    using Fields = std::variant<FieldList, Pages>;

    FormDefinition(QString title, QString id, Fields fields, SubmitHook submit,
                   std::function<SubmissionList()> getSubmissions,
                   std::function<QString(SubmissionPtr submission)> getSubmissionTitle, bool multipage,
                   FormOptions options = {});
    // getSubmissions is the listing's.
    FormDefinition(QString title, QString id, Fields fields, SubmitHook submit, StoredListing listing,
                   std::function<QString(SubmissionPtr submission)> getSubmissionTitle, bool multipage,
                   FormOptions options = {});

    const QString title;
    const QString id;
    const Fields fields;
    const SubmitHook submit;
    const std::function<SubmissionList()> getSubmissions;
    const std::function<QString(SubmissionPtr submission)> getSubmissionTitle;
    const bool multipage;

    // The pages in order; a single-page form has one.
    Pages pages() const;
    // Every field, the pages one after another.
    FieldList allFields() const;
    // The form's submissions for display: deleted ones left out, newest first
    // or by the sort key. getSubmissions reads the store only, so the same
    // list, the same records, is handed out until the store next changes (and
    // with a StoredListing, each record until it is written again): copy a
    // record before editing it.
    SubmissionList getSorted() const;

private:
    struct SortedCache;

    SubmissionList sorted() const;
    void follow() const;

    std::optional<StoredListing> m_listing;
    std::shared_ptr<SortedCache> m_sorted;
};

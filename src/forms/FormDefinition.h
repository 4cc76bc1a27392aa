#pragma once

#include "FormAction.h"
#include "FormFieldDef.h"
#include "FormOptions.h"

#include <variant>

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
    // list, the same records, is handed out until the store next changes:
    // copy a record before editing it.
    SubmissionList getSorted() const;

private:
    SubmissionList sorted() const;

    struct SortedCache
    {
        quint64 at = 0;
        SubmissionList list;
    };
    std::shared_ptr<SortedCache> m_sorted = std::make_shared<SortedCache>();
};

#pragma once

#include "FormDefinition.h"

// Finds the submissions of a list of forms whose data, written as JSON text,
// holds a piece of text, ignoring case. Field keys are part of that text, so
// a key matches every submission that stores it.
//
// Each submission's lower-cased text is kept until its record is written
// again: decoding and encoding every submission again on every keystroke, or
// after every edit, is what would make typing sluggish with years of records.
class SubmissionSearch
{
public:
    using DefinitionPtr = std::shared_ptr<const FormDefinition>;

    struct Hit
    {
        DefinitionPtr definition;
        SubmissionPtr submission;
    };

    explicit SubmissionSearch(QList<DefinitionPtr> definitions);

    const QList<DefinitionPtr> &definitions() const { return m_definitions; }

    // Forms in the given order, each form's submissions in its list order
    // (deleted ones left out). Empty text finds nothing.
    QList<Hit> search(const QString &text);

    // The text a submission is searched by: its decoded data (the decoded map
    // is kept on the submission) as JSON, lower-cased.
    static QString searchText(QVLFormSubmission &submission);

private:
    struct Entry
    {
        SubmissionPtr submission;
        QString text;
    };
    struct Form
    {
        DefinitionPtr definition;
        QList<Entry> entries;
    };

    void refresh();

    QList<DefinitionPtr> m_definitions;
    QList<Form> m_index;
    quint64 m_at = 0; // the store's change count the index was built at; 0: never
};

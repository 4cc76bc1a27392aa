#pragma once

#include "FormDefinition.h"
#include "FormFieldWidget.h"
#include "QVLFormSubmission.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>

class QVBoxLayout;

// A submission's fields, one element under the other, for editing or reading.
class FormDisplay : public QWidget
{
    Q_OBJECT
public:
    using Update = std::function<void(SubmissionPtr submission, const QString &fieldName, const ombrel::Value &fieldData)>;

    FormDisplay(FieldList fields, SubmissionPtr submission, double padding, Update update, bool readOnly,
                std::shared_ptr<const FormDefinition> definition = {}, QWidget *parent = nullptr);

    // Shows these fields instead; the editors of fields shown before and
    // still shown are kept as they are, so typing is never interrupted.
    // False when the fields were already the ones shown.
    bool setFields(const FieldList &fields);
    // Shows the submission's data again: computed fields are worked out anew,
    // and editors whose value was changed elsewhere show the new one.
    void refresh();
    // Every editor hands over the text it keeps until the user leaves it.
    void commitPendingInput();
    // Validates every shown field; the first that fails gets the focus.
    bool validate();
    // The first field that failed the last validation, or null.
    FormFieldWidget *firstFailure() const { return m_firstFailure; }

    // The controls the Tab key visits, in the order they are drawn (rows of a
    // repeating field included); nothing of a window of their own, such as a
    // drop-down's list.
    QList<QWidget *> focusChain() const;

    const FieldList &fields() const { return m_fields; }
    QList<FormFieldWidget *> editors() const;
    FormFieldWidget *editorFor(const QString &fieldId) const;

signals:
    // A shown editor changed its controls without a change of value.
    void controlsChanged();

private:
    void updateField(const QString &name, const ombrel::Value &value);

    FieldList m_fields;
    SubmissionPtr m_submission;
    double m_padding;
    Update m_update;
    bool m_readOnly;
    std::shared_ptr<const FormDefinition> m_definition;
    QVBoxLayout *m_column;
    // Element of each shown field; a field the rules leave out maps to null.
    QHash<const FormFieldDef *, QWidget *> m_elements;
    QPointer<FormFieldWidget> m_firstFailure;
};

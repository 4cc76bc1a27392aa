#include "FormDisplay.h"

#include "DynamicField.h"
#include "FormFieldWidget.h"
#include "form_fields.h"

#include <QPointer>
#include <QVBoxLayout>

using ombrel::Value;

FormDisplay::FormDisplay(FieldList fields, SubmissionPtr submission, double padding, Update update, bool readOnly,
                         std::shared_ptr<const FormDefinition> definition, QWidget *parent)
    : QWidget(parent), m_submission(std::move(submission)), m_padding(padding), m_update(std::move(update)),
      m_readOnly(readOnly), m_definition(std::move(definition))
{
    setObjectName(QStringLiteral("formDisplay"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    setFields(fields);
}

bool FormDisplay::setFields(const FieldList &fields)
{
    // Most changes show the same fields again: nothing to lay out.
    if (fields == m_fields && !m_elements.isEmpty())
        return false;
    QHash<const FormFieldDef *, QWidget *> kept;
    QList<QWidget *> order;
    ombrel::ValueMap &data = m_submission->data();
    form_fields::FieldUpdate update;
    if (!m_readOnly) {
        QPointer<FormDisplay> self(this);
        update = [self](const QString &name, const Value &value) {
            if (self)
                self->updateField(name, value);
        };
    }
    for (const FieldDefPtr &field : fields) {
        QWidget *element = nullptr;
        if (m_elements.contains(field.get())) {
            element = m_elements.take(field.get());
        } else {
            element = form_fields::getField(field, data, update, m_padding, m_readOnly, m_definition.get());
        }
        kept.insert(field.get(), element);
        if (element)
            order.append(element);
    }
    QList<QWidget *> gone;
    for (QWidget *element : std::as_const(m_elements)) {
        if (element)
            gone.append(element);
    }
    // The state is whole before anything is hidden: hiding the box that has
    // the focus makes it report, and that report draws the form again.
    m_elements = kept;
    m_fields = fields;
    while (m_column->count() > 0)
        delete m_column->takeAt(0);
    for (QWidget *element : std::as_const(order)) {
        if (element->parentWidget() != this)
            element->setParent(this);
        m_column->addWidget(element);
        if (element->isHidden())
            element->show();
    }
    m_column->addStretch(1);
    for (QWidget *element : std::as_const(gone)) {
        element->hide();
        element->deleteLater();
    }
    return true;
}

QList<QWidget *> FormDisplay::focusChain() const
{
    QList<QWidget *> chain;
    for (const FieldDefPtr &field : m_fields) {
        QWidget *element = m_elements.value(field.get());
        if (!element)
            continue;
        const auto children = element->findChildren<QWidget *>();
        for (QWidget *child : children) {
            if ((child->focusPolicy() & Qt::TabFocus) && !child->isWindow() && child->focusProxy() == nullptr)
                chain.append(child);
        }
    }
    return chain;
}

QList<FormFieldWidget *> FormDisplay::editors() const
{
    QList<FormFieldWidget *> list;
    for (const FieldDefPtr &field : m_fields) {
        if (FormFieldWidget *editor = editorOf(m_elements.value(field.get())))
            list.append(editor);
    }
    return list;
}

FormFieldWidget *FormDisplay::editorFor(const QString &fieldId) const
{
    for (FormFieldWidget *editor : editors()) {
        if (editor->definition()->id() == fieldId)
            return editor;
    }
    return nullptr;
}

void FormDisplay::refresh()
{
    ombrel::ValueMap &data = m_submission->data();
    for (FormFieldWidget *editor : editors()) {
        const QString id = editor->definition()->id();
        if (auto *dynamic = qobject_cast<DynamicField *>(editor)) {
            dynamic->updateFromFormData(data);
            data.insert(id, dynamic->data());
        } else if (!id.isEmpty()) {
            editor->syncValue(data.value(id));
        }
    }
}

void FormDisplay::commitPendingInput()
{
    for (FormFieldWidget *editor : editors())
        editor->commitPendingInput();
}

bool FormDisplay::validate()
{
    m_firstFailure = nullptr;
    for (FormFieldWidget *editor : editors()) {
        if (!editor->validate() && !m_firstFailure)
            m_firstFailure = editor;
    }
    if (!m_firstFailure)
        return true;
    // The user lands on what needs fixing.
    const auto children = m_firstFailure->findChildren<QWidget *>();
    for (QWidget *child : children) {
        if ((child->focusPolicy() & Qt::TabFocus) && child->isVisibleTo(m_firstFailure) && child->isEnabled()) {
            child->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
    return false;
}

void FormDisplay::updateField(const QString &name, const Value &value)
{
    m_submission->data().insert(name, value);
    if (m_update)
        m_update(m_submission, name, value);
    else
        refresh();
}

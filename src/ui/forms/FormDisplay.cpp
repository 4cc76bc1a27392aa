#include "FormDisplay.h"

#include "DynamicField.h"
#include "FormFieldWidget.h"
#include "form_fields.h"

#include <QLayout>
#include <QPointer>
#include <QVarLengthArray>
#include <QVBoxLayout>
#include <algorithm>

using ombrel::Value;

namespace {

void appendTabStops(QWidget *widget, QList<QWidget *> &chain);

// The widgets a layout places, top to bottom and left to right as its boxes
// run (rows of a repeating field are boxes in boxes).
void appendLaidOut(QLayout *layout, QList<QWidget *> &chain, QVarLengthArray<QWidget *, 16> &visited)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *widget = item->widget()) {
            visited.append(widget);
            appendTabStops(widget, chain);
        } else if (QLayout *inner = item->layout()) {
            appendLaidOut(inner, chain, visited);
        }
    }
}

// The widget and what it holds that Tab may visit, in the order they are
// drawn, not the order they were made: a row rebuilt while the user types is
// new, yet stays where it was. A window of its own (a suggestion list, the
// list of a drop-down) is no part of the form's window and is left out whole.
void appendTabStops(QWidget *widget, QList<QWidget *> &chain)
{
    if (widget->isWindow())
        return;
    if ((widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy())
        chain.append(widget);
    QVarLengthArray<QWidget *, 16> visited;
    if (QLayout *layout = widget->layout())
        appendLaidOut(layout, chain, visited);
    // Anything placed by hand comes after what the layout places.
    for (QObject *child : widget->children()) {
        auto *childWidget = qobject_cast<QWidget *>(child);
        if (childWidget && std::find(visited.begin(), visited.end(), childWidget) == visited.end())
            appendTabStops(childWidget, chain);
    }
}

} // namespace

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
            if (FormFieldWidget *editor = editorOf(element))
                connect(editor, &FormFieldWidget::controlsChanged, this, &FormDisplay::controlsChanged);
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
        if (QWidget *element = m_elements.value(field.get()))
            appendTabStops(element, chain);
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

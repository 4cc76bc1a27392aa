/*
 * Moves a field's value between the user and the form along two separate paths. A value from
 * outside enters through syncValue, which stores it and has valueReplaced redraw it, without a
 * report. A change by the user goes through report, which stores it, runs the callback and then
 * emits edited. Both validate and report update the one failure label through showError.
 */
#include "FormFieldWidget.h"

#include <QLabel>
#include <QVBoxLayout>

// The definition must not be null. A read-only editor drops the callback, so report would still
// store and emit but call nobody.
FormFieldWidget::FormFieldWidget(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
                                 QWidget *parent)
    : QWidget(parent), m_definition(std::move(definition)), m_data(std::move(data)), m_readOnly(readOnly),
      m_onChanged(readOnly ? OnChanged() : std::move(onChanged))
{
    const QString id = m_definition->id();
    setObjectName(QStringLiteral("field_") + (id.isEmpty() ? m_definition->className() : id));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(2);
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(4);
    outer->addLayout(m_body);
}

void FormFieldWidget::syncValue(const ombrel::Value &value)
{
    if (value == m_data)
        return;
    m_data = value;
    valueReplaced();
}

bool FormFieldWidget::validate()
{
    const std::optional<QString> failure = validationError();
    showError(failure);
    return !failure;
}

std::optional<QString> FormFieldWidget::shownError() const
{
    if (!m_error || m_error->isHidden())
        return std::nullopt;
    return m_error->text();
}

void FormFieldWidget::report(const ombrel::Value &value)
{
    // Stored before the callback runs: an owner that syncs the same value back finds it equal, and
    // nothing is redrawn.
    m_data = value;
    // A failure shown earlier goes once the value passes.
    if (m_error && !m_error->isHidden() && !validationError())
        showError(std::nullopt);
    if (m_onChanged)
        m_onChanged(value);
    emit edited();
}

void FormFieldWidget::showError(const std::optional<QString> &message)
{
    if (!m_error) {
        if (!message)
            return;
        m_error = new QLabel(this);
        m_error->setObjectName(QStringLiteral("fieldError"));
        m_error->setWordWrap(true);
        m_error->setStyleSheet(QStringLiteral("color: #d32f2f; font-size: 9pt;"));
        static_cast<QVBoxLayout *>(layout())->addWidget(m_error);
    }
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(bool(message));
    if (message)
        m_error->setAccessibleName(*message);
    // Runs on hiding too, so that a subclass can take its failure look away again.
    errorShown(bool(message));
}

FormFieldWidget *editorOf(QWidget *element)
{
    if (!element)
        return nullptr;
    if (auto *editor = qobject_cast<FormFieldWidget *>(element))
        return editor;
    return qobject_cast<FormFieldWidget *>(element->property("fieldEditor").value<QObject *>());
}

/*
 * Shows a bold title beside a value computed from the form's data. updateFromFormData has the
 * definition compute it and passes the result to syncValue. valueReplaced writes the held value
 * into the label, first at the end of construction.
 */
#include "DynamicField.h"

#include "DynamicFieldDef.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

DynamicField::DynamicField(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
                           QWidget *parent)
    : FormFieldWidget(std::move(definition), std::move(data), readOnly, std::move(onChanged), parent)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *title = new QLabel(this->definition()->title(), this);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    m_value = new QLabel(this);
    m_value->setObjectName(QStringLiteral("value"));
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_value->setWordWrap(true);
    m_value->setAccessibleName(this->definition()->title());
    row->addWidget(title);
    row->addWidget(m_value, 1);
    body()->addLayout(row);
    valueReplaced();
}

void DynamicField::updateFromFormData(const ombrel::ValueMap &data)
{
    // The cast is unchecked, so the definition must be a DynamicFieldDef.
    syncValue(std::static_pointer_cast<const DynamicFieldDef>(definition())->compute(data));
}

void DynamicField::valueReplaced()
{
    // Null leaves the label empty instead of showing a text for it.
    m_value->setText(data().isNull() ? QString() : data().isString() ? data().toStringValue() : data().toText());
}

/*
 * Shows the definition's title as a block of HTML in the field's body; with readOnly set the
 * constructor returns early and adds nothing to it.
 */
#include "ContentField.h"

#include "QVLHTMLDisplay.h"

#include <QVBoxLayout>

ContentField::ContentField(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
                           QWidget *parent)
    : FormFieldWidget(std::move(definition), std::move(data), readOnly, std::move(onChanged), parent)
{
    if (readOnly)
        return;
    auto *html = new QVLHTMLDisplay(this->definition()->title(), this);
    html->setObjectName(QStringLiteral("content"));
    body()->addWidget(html);
}

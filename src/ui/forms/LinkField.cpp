/*
 * Shows the field as a button whose click opens the field's id as an address; the value held plays
 * no part, and nothing is reported.
 */
#include "LinkField.h"
#include "LabelText.h"

#include "QVLHTMLDisplay.h"

#include <QPushButton>
#include <QVBoxLayout>

LinkField::LinkField(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
                     QWidget *parent)
    : FormFieldWidget(std::move(definition), std::move(data), readOnly, std::move(onChanged), parent)
{
    auto *button = new QPushButton(literalLabel(this->definition()->title()), this);
    button->setObjectName(QStringLiteral("link"));
    button->setProperty("raised", true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(this->definition()->title());
    button->setToolTip(this->definition()->id());
    // Copied into the click handler, which therefore does not read the definition again. The same
    // id is the tooltip, so the user can see the target before clicking.
    const QString url = this->definition()->id();
    connect(button, &QPushButton::clicked, this, [url] { QVLHTMLDisplay::openUrl(url); });
    body()->addWidget(button, 0, Qt::AlignLeft);
}

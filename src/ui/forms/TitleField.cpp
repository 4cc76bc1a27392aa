/*
 * Builds a fixed heading with an optional subtitle, in a large or small size; it reports no
 * changes, as there is nothing to edit.
 */
#include "TitleField.h"

#include "Theme.h"
#include "TitleFieldDef.h"

#include <QLabel>
#include <QVBoxLayout>

TitleField::TitleField(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
                       QWidget *parent)
    : FormFieldWidget(std::move(definition), std::move(data), readOnly, std::move(onChanged), parent)
{
    const auto def = std::static_pointer_cast<const TitleFieldDef>(this->definition());
    // Read-only lists keep headings small unless the form wants them prominent.
    const bool large = !readOnly || def->prominent();
    // Fonts and gap follow the same choice: 20, 20 and 16 for title, gap and subtitle when large,
    // 8, 6 and 6 when small. The gap is added even if no subtitle follows.
    auto *title = new QLabel(def->title(), this);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(Theme::titleFont(large ? 20 : 8));
    title->setWordWrap(true);
    body()->addWidget(title);
    body()->addSpacing(large ? 20 : 6);
    if (!def->subtitle().isEmpty()) {
        auto *subtitle = new QLabel(def->subtitle(), this);
        subtitle->setObjectName(QStringLiteral("subtitle"));
        subtitle->setFont(Theme::titleFont(large ? 16 : 6));
        subtitle->setWordWrap(true);
        body()->addWidget(subtitle);
    }
}

#pragma once

#include "FormFieldDef.h"

// An HTML fragment shown between fields; the title holds it.
class ContentFieldDef : public FormFieldDef
{
public:
    explicit ContentFieldDef(QString html) : FormFieldDef(std::move(html), QString(), false, true) {}

    QString className() const override { return QStringLiteral("ContentFieldDef"); }
    FieldDefPtr copy() const override { return std::make_shared<ContentFieldDef>(*this); }
};

#pragma once

#include "FormFieldDef.h"

// A button that opens the web address held as the id.
class LinkFieldDef : public FormFieldDef
{
public:
    LinkFieldDef(QString title, QString url) : FormFieldDef(std::move(title), std::move(url), false, true) {}

    QString className() const override { return QStringLiteral("LinkFieldDef"); }
    FieldDefPtr copy() const override { return std::make_shared<LinkFieldDef>(*this); }
};

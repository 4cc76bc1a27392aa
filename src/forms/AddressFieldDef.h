/*
 * Describes a form field for an address, entered with the text keyboard and limited to 255
 * characters; whether it is required is its one setting.
 */
#pragma once

#include "FieldTypes.h"
#include "FormFieldDef.h"

// The named settings of AddressFieldDef.
struct AddressFieldDefSettings
{
    bool required = false;
};

// An address with place suggestions and a map.
class AddressFieldDef : public FormFieldDef
{
public:
    using Settings = AddressFieldDefSettings;

    AddressFieldDef(QString title, QString id, Settings settings = {})
        : FormFieldDef(std::move(title), std::move(id), settings.required, false)
    {
    }

    KeyboardType inputType() const { return KeyboardType::text; }
    int maxLength() const { return 255; }

    QString className() const override { return QStringLiteral("AddressFieldDef"); }
    // Copies as the derived type, so a copy made through the base keeps its class.
    FieldDefPtr copy() const override { return std::make_shared<AddressFieldDef>(*this); }
};

/*
 * Describes a free-text form field as a title, an id and a block of settings. The base class gets
 * the title, the id and the required flag, and the getters read the rest from the stored settings.
 */
#pragma once

#include "FieldTypes.h"
#include "FormFieldDef.h"

#include <optional>

// The named settings of TextFieldDef.
struct TextFieldDefSettings
{
    bool required = false;
    KeyboardType inputType = KeyboardType::text;
    int lines = 1;
    std::optional<int> maxLength;
    std::optional<QString> hint;
};

// Free text on one or more lines.
class TextFieldDef : public FormFieldDef
{
public:
    using Settings = TextFieldDefSettings;

    // The base class is initialised before m_settings, so settings.required is read before the
    // struct is moved from.
    TextFieldDef(QString title, QString id, Settings settings = {})
        : FormFieldDef(std::move(title), std::move(id), settings.required, false), m_settings(std::move(settings))
    {
    }

    KeyboardType inputType() const { return m_settings.inputType; }
    int lines() const { return m_settings.lines; }
    std::optional<int> maxLength() const { return m_settings.maxLength; }
    const std::optional<QString> &hint() const { return m_settings.hint; }

    QString className() const override { return QStringLiteral("TextFieldDef"); }
    FieldDefPtr copy() const override { return std::make_shared<TextFieldDef>(*this); }

private:
    Settings m_settings;
};

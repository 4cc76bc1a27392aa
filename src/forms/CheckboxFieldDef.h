#pragma once

#include "FormFieldDef.h"

#include <optional>

// The named settings of CheckboxFieldDef.
struct CheckboxFieldDefSettings
{
    bool required = false;
    std::optional<QString> message;
};

// A single yes/no; the message shows under the box while it is ticked.
class CheckboxFieldDef : public FormFieldDef
{
public:
    using Settings = CheckboxFieldDefSettings;

    CheckboxFieldDef(QString title, QString id, Settings settings = {})
        : FormFieldDef(std::move(title), std::move(id), settings.required, false), m_message(std::move(settings.message))
    {
    }

    const std::optional<QString> &message() const { return m_message; }

    // The truth rules of older stored values, shared by encoder and decoder.
    static bool isTrue(const ombrel::Value &value);

    QString className() const override { return QStringLiteral("CheckboxFieldDef"); }
    FieldDefPtr copy() const override { return std::make_shared<CheckboxFieldDef>(*this); }
    ombrel::Value getResult(const ombrel::Value &value, int depth = 0) const override;
    ombrel::Value fromResult(const ombrel::Value &value, int depth = 0) const override;

private:
    std::optional<QString> m_message;
};

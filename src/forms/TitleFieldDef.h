/*
 * Describes a heading that sits among a form's fields, with its subtitle and prominence held in a
 * settings struct. Reading it back from a result gives an empty value.
 */
#pragma once

#include "FormFieldDef.h"

// The named settings of TitleFieldDef.
struct TitleFieldDefSettings
{
    QString subtitle;
    bool prominent = false;
};

// A heading with a line under it; it stores nothing.
class TitleFieldDef : public FormFieldDef
{
public:
    using Settings = TitleFieldDefSettings;

    TitleFieldDef(QString title, QString id = QString(), Settings settings = {})
        : FormFieldDef(std::move(title), std::move(id), false, true), m_settings(std::move(settings))
    {
    }

    const QString &subtitle() const { return m_settings.subtitle; }
    bool prominent() const { return m_settings.prominent; }

    QString className() const override { return QStringLiteral("TitleFieldDef"); }
    FieldDefPtr copy() const override { return std::make_shared<TitleFieldDef>(*this); }
    // Both arguments are ignored, so whatever was entered or stored under this id comes back as an
    // empty Value.
    ombrel::Value fromResult(const ombrel::Value &, int = 0) const override { return {}; }

private:
    Settings m_settings;
};

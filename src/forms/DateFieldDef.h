#pragma once

#include "FieldTypes.h"
#include "FormFieldDef.h"

// The named settings of DateFieldDef.
struct DateFieldDefSettings
{
    bool required = false;
    InputType inputType = InputType::date;
};

// A date, a time of day, or both.
class DateFieldDef : public FormFieldDef
{
public:
    using Settings = DateFieldDefSettings;

    DateFieldDef(QString title, QString id, Settings settings = {})
        : FormFieldDef(std::move(title), std::move(id), settings.required, false), m_inputType(settings.inputType)
    {
    }

    InputType inputType() const { return m_inputType; }
    // The pattern that stored text of this kind is read with first.
    static QString pattern(InputType type);

    QString className() const override { return QStringLiteral("DateFieldDef"); }
    FieldDefPtr copy() const override { return std::make_shared<DateFieldDef>(*this); }
    ombrel::Value getResult(const ombrel::Value &value, int depth = 0) const override;
    ombrel::Value fromResult(const ombrel::Value &value, int depth = 0) const override;

private:
    InputType m_inputType;
};

/*
 * Defines a form field whose text is worked out by a supplied function from the form's data, under
 * a title and id fixed here.
 */
#pragma once

#include "FormFieldDef.h"

#include <functional>

// The named settings of HazardFieldDef.
struct HazardFieldDefSettings
{
    bool required = false;
    bool noResult = false;
};

// The risk level of a hazard, worked out from the form's other answers.
class HazardFieldDef : public FormFieldDef
{
public:
    using Calculate = std::function<QString(const ombrel::ValueMap &data)>;

    using Settings = HazardFieldDefSettings;

    // The caller passes no id, so the answer is keyed by "HazardAssessment" in whichever form uses
    // the field.
    explicit HazardFieldDef(Calculate calculate, Settings settings = {})
        : FormFieldDef(QStringLiteral("Hazard Assessment"), QStringLiteral("HazardAssessment"), settings.required,
                       settings.noResult),
          m_calculate(std::move(calculate))
    {
    }

    // Without a function the result is a null QString, not an exception.
    QString calculate(const ombrel::ValueMap &data) const { return m_calculate ? m_calculate(data) : QString(); }

    QString className() const override { return QStringLiteral("HazardFieldDef"); }
    FieldDefPtr copy() const override { return std::make_shared<HazardFieldDef>(*this); }

private:
    Calculate m_calculate;
};

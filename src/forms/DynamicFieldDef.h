/*
 * Holds a form field whose value comes from a stored function over the form's data; copies made
 * through copy() carry that function along.
 */
#pragma once

#include "FormFieldDef.h"

#include <functional>

// The named settings of DynamicFieldDef.
struct DynamicFieldDefSettings
{
    bool required = false;
    bool noResult = false;
};

// A value computed from the other fields and shown read-only.
class DynamicFieldDef : public FormFieldDef
{
public:
    using Compute = std::function<ombrel::Value(const ombrel::ValueMap &data)>;

    using Settings = DynamicFieldDefSettings;

    DynamicFieldDef(QString title, QString id, Compute compute, Settings settings = {})
        : FormFieldDef(std::move(title), std::move(id), settings.required, settings.noResult), m_compute(std::move(compute))
    {
    }

    // An empty function yields a null Value here, because calling an empty std::function would
    // throw std::bad_function_call.
    ombrel::Value compute(const ombrel::ValueMap &data) const { return m_compute ? m_compute(data) : ombrel::Value(); }

    QString className() const override { return QStringLiteral("DynamicFieldDef"); }
    FieldDefPtr copy() const override { return std::make_shared<DynamicFieldDef>(*this); }

private:
    // May be empty; compute() tests for that on each call.
    Compute m_compute;
};

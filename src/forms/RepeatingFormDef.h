#pragma once

#include "FormFieldDef.h"

#include <functional>

using RepeatingFormDefIncludeField = std::function<bool(const ombrel::ValueMap &row, const QString &fieldId)>;

// The named settings of RepeatingFormDef.
struct RepeatingFormDefSettings
{
    bool required = false;
    RepeatingFormDefIncludeField includeField;
    bool reorderable = false;
};

// A list of rows, each a small form of its own fields. Stored as one text:
// rows joined by a separator that depends on the nesting depth, cells by
// backticks in the order of the sub-fields.
class RepeatingFormDef : public FormFieldDef
{
public:
    using IncludeField = RepeatingFormDefIncludeField;
    using Settings = RepeatingFormDefSettings;

    RepeatingFormDef(QString title, QString id, FieldList fields, Settings settings = {});

    const FieldList &fields() const { return m_fields; }
    const IncludeField &includeField() const { return m_settings.includeField; }
    bool reorderable() const { return m_settings.reorderable; }

    // "|", "[:", "]:", then "|" again.
    static QString separator(int depth);

    QString className() const override { return QStringLiteral("RepeatingFormDef"); }
    FieldDefPtr copy() const override { return std::make_shared<RepeatingFormDef>(*this); }
    ombrel::Value getResult(const ombrel::Value &value, int depth = 0) const override;
    ombrel::Value fromResult(const ombrel::Value &value, int depth = 0) const override;

private:
    FieldList m_fields;
    FieldCodecList m_codecs;
    Settings m_settings;
};

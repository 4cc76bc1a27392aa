#pragma once

#include "Value.h"

#include <QList>
#include <QString>
#include <memory>

// What the record layer needs of a form field: where its value lives in a
// submission's data, and how that value is stored and read back. The form
// definitions implement it.
class FieldCodec
{
public:
    virtual ~FieldCodec() = default;
    virtual QString id() const = 0;
    // Titles, content blocks and links store nothing.
    virtual bool noResult() const = 0;
    // In-form value to stored value.
    virtual ombrel::Value getResult(const ombrel::Value &value, int depth = 0) const = 0;
    // Stored value to in-form value; `depth` is the nesting of repeating sub-forms.
    virtual ombrel::Value fromResult(const ombrel::Value &value, int depth = 0) const = 0;
};

using FieldCodecPtr = std::shared_ptr<const FieldCodec>;
using FieldCodecList = QList<FieldCodecPtr>;

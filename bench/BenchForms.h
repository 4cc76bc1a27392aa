#pragma once

// Submissions of the catalogue's forms as a user leaves them, every field
// filled in and packed for the store, for the benchmarks.

#include "AutoCompleteDef.h"
#include "CheckboxFieldDef.h"
#include "CheckboxSetDef.h"
#include "DateFieldDef.h"
#include "FileFieldDef.h"
#include "Ombrel.h"
#include "RepeatingFormDef.h"
#include "all_forms.h"

namespace benchforms {

using namespace ombrel;

constexpr int kEmployees = 50;

// An editing value of the field's kind, as a user would leave it.
Value sampleValue(const FieldDefPtr &f, int i);

inline ValueList sampleRows(const RepeatingFormDef &r, int i)
{
    ValueList rows;
    for (int row = 0; row < 3; ++row) {
        ValueMap m;
        for (const FieldDefPtr &sub : r.fields())
            m.insert(sub->id(), sampleValue(sub, i + row));
        rows << Value(m);
    }
    return rows;
}

inline Value sampleValue(const FieldDefPtr &f, int i)
{
    if (auto set = std::dynamic_pointer_cast<CheckboxSetDef>(f)) {
        set->refreshOptions();
        const QStringList options = set->options().value_or(QStringList{});
        if (options.isEmpty())
            return Value::fromStringList({QStringLiteral("Employee %1").arg(i % kEmployees)});
        return Value::fromStringList({options.at(i % options.size())});
    }
    if (auto date = std::dynamic_pointer_cast<DateFieldDef>(f)) {
        if (date->inputType() == InputType::time)
            return Value(DateTime::local(0, 1, 1, 8 + i % 9, i % 60));
        return Value(DateTime::local(2020 + i % 5, 1 + i % 12, 1 + i % 28));
    }
    if (std::dynamic_pointer_cast<CheckboxFieldDef>(f))
        return Value(i % 2 == 0);
    if (std::dynamic_pointer_cast<FileFieldDef>(f))
        return Value(ValueMap{{"ID", Value(QStringLiteral("file-%1").arg(i))}});
    if (auto rows = std::dynamic_pointer_cast<RepeatingFormDef>(f))
        return Value(sampleRows(*rows, i));
    return Value(QStringLiteral("%1 entry %2 at the Harbour Street depot").arg(f->id()).arg(i % 97));
}

// A submission as stored: every field filled in, then packed.
inline SubmissionPtr sample(const FormDefinition &d, int i)
{
    auto s = std::make_shared<QVLFormSubmission>(d.id);
    // IDs of our own: time-and-random IDs made this fast would collide.
    s->setValue("ID", QStringLiteral("%1-%2").arg(d.id).arg(i), false);
    ValueMap data;
    for (const FieldDefPtr &f : d.allFields()) {
        if (!f->noResult())
            data.insert(f->id(), sampleValue(f, i));
    }
    s->setData(data);
    s->packFields(fieldCodecs(d.allFields()));
    s->setCreated(DateTime::local(2020 + i % 5, 1 + i % 12, 1 + i % 28, 9, i % 60));
    s->prepareWrite();
    return s;
}

// The employees whose names the pickers look up while packing.
inline void storeEmployees()
{
    DataObjectList records;
    for (int e = 0; e < kEmployees; ++e) {
        auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("Employee"));
        s->setData(ValueMap{{"ID", Value(QStringLiteral("emp%1").arg(e))},
                            {"Name", Value(QStringLiteral("Employee %1").arg(e))}});
        s->prepareWrite();
        records << s;
    }
    Ombrel::writeAll(records);
}

// A change to the store: what the reads keep must be rebuilt.
inline void touchStore()
{
    auto s = std::make_shared<QVLFormSubmission>(QStringLiteral("Unrelated"));
    s->write();
}

} // namespace benchforms

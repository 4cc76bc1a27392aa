/*
 * Describes the hazard register as a set of columns, each a function from a record to the value
 * its cell shows, and passes them to a RegisterTablePDF. No title map is given, so the column keys
 * are printed as the titles. The functions accept values stored as text or as lists of sub-form
 * rows.
 */
#include "hazard_register.h"

#include "pdf_util.h"

using namespace ombrel;

namespace {

// Sub-form rows shown without the hazards they were copied from.
Value withoutHazards(const Value &list)
{
    // Works on its own list; entries that are not maps stay as they are.
    ValueList out = list.toList();
    for (Value &item : out) {
        if (item.isMap())
            item.mapRef().remove(QStringLiteral("Hazards"));
    }
    return out;
}

// Falls back only on null: an empty text under `key` still wins over a filled `fallback`.
Value firstPresent(const ValueMap &data, const char *key, const char *fallback)
{
    const Value value = data.value(QLatin1String(key));
    return value.isNull() ? data.value(QLatin1String(fallback)) : value;
}

} // namespace

namespace hazard_register {

RegisterTablePDF::Columns itemRows()
{
    return {
        {"HAZARD",
         [](const ValueMap &data) {
             const Value v = data.value(QStringLiteral("Hazard"));
             return v.isNull() ? Value(QString()) : v;
         }},
        {"HARM",
         [](const ValueMap &data) {
             const Value v = firstPresent(data, "HarmText", "Harm");
             if (v.isNull())
                 return Value(QString());
             if (v.isString())
                 return v;
             if (v.isList())
                 return withoutHazards(v);
             return Value(QString());
         }},
        {"CONTROLS",
         [](const ValueMap &data) {
             const Value v = data.value(QStringLiteral("Controls"));
             if (v.isNull())
                 return Value(QString());
             // Shortened first, so the type checks below look at the value that is shown.
             const Value limited = pdf_util::limitStringLength(v, 64);
             if (limited.isString())
                 return limited;
             if (limited.isList())
                 return withoutHazards(limited);
             return Value(QString());
         }},
        {"ASSESS",
         [](const ValueMap &data) {
             // Tries the plain name before the text one, the reverse of HARM.
             const Value v = firstPresent(data, "Assess", "AssessText");
             if (v.isNull())
                 return Value(ValueList{});
             if (v.isString())
                 return Value::fromStringList(v.toStringValue().split(u','));
             if (v.isList())
                 return withoutHazards(v);
             // Wraps a single value, so this column gives a list in every case.
             return Value(ValueList{v});
         }},
        {"ANNUAL REVIEW", [](const ValueMap &data) { return data.value(QStringLiteral("AnnualReviewText")); }},
    };
}

std::shared_ptr<RegisterTablePDF> getHazardRegisterPDF()
{
    RegisterTablePDF::Options options;
    // CONTROLS prints at size 8; the other columns get the default of 12.
    options.textSizeMap = QHash<QString, double>{{"CONTROLS", 8}};
    return std::make_shared<RegisterTablePDF>(QStringLiteral("HAZARD REGISTER"), itemRows(), options);
}

} // namespace hazard_register

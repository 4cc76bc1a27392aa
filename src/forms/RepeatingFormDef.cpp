/*
 * Converts a repeating field between a list of rows and one stored text. Writing passes each cell
 * through its sub-field's getResult; reading splits the text and hands each row to
 * QVLFormSubmission::fromResult with the sub-fields' codecs. Both directions go one depth further
 * for the cells, so nested lists use a different separator from the rows around them.
 */
#include "RepeatingFormDef.h"

#include "QVLFormSubmission.h"

using namespace ombrel;

namespace {

// A row given as a submission stands for its data.
ValueMap rowMap(const Value &row)
{
    if (row.isMap())
        return row.toMap();
    if (row.isObject()) {
        // The cast gives null for another kind of object, which then counts as an empty row.
        if (auto s = std::dynamic_pointer_cast<QVLFormSubmission>(row.toObject()))
            return s->rawData();
    }
    return {};
}

} // namespace

// m_codecs is built from m_fields, not from the moved-out parameter, so m_fields must stay
// declared first.
RepeatingFormDef::RepeatingFormDef(QString title, QString id, FieldList fields, Settings settings)
    : FormFieldDef(std::move(title), std::move(id), settings.required, false), m_fields(std::move(fields)),
      m_codecs(fieldCodecs(m_fields)), m_settings(std::move(settings))
{
}

QString RepeatingFormDef::separator(int depth)
{
    switch (depth) {
    case 1:
        return QStringLiteral("[:");
    case 2:
        return QStringLiteral("]:");
    default:
        return QStringLiteral("|");
    }
}

Value RepeatingFormDef::getResult(const Value &value, int depth) const
{
    if (value.isNull())
        return Value(QString(QLatin1String("")));
    // Text counts as already encoded and is not joined again.
    if (value.isString())
        return value;
    if (!value.isList() && !value.isSet())
        return Value(value.toText());
    QStringList rows;
    for (const Value &row : value.toList()) {
        const ValueMap map = rowMap(row);
        QStringList cells;
        cells.reserve(m_fields.size());
        // Cells are matched by position on reading, so a sub-field missing from the row still gets
        // its cell.
        for (const FieldDefPtr &sub : m_fields)
            cells << sub->getResult(map.value(sub->id()), depth + 1).toText();
        rows << cells.join(u'`');
    }
    // At depth 0, rows (a, b) and (c, d) of plain text become "a`b|c`d".
    return Value(rows.join(separator(depth)));
}

Value RepeatingFormDef::fromResult(const Value &value, int depth) const
{
    ValueList rows;
    if (value.isString()) {
        for (const QString &part : value.toText().split(separator(depth))) {
            const QStringList cells = part.split(u'`');
            ValueMap row;
            // Surplus cells are dropped, and fields beyond the last cell stay out of the row.
            for (qsizetype j = 0; j < cells.size() && j < m_fields.size(); ++j)
                row.insert(m_fields.at(j)->id(), Value(cells.at(j)));
            ValueMap decoded = QVLFormSubmission::fromResult(m_codecs, row, depth + 1);
            rows << Value(QVLFormSubmission::convertDateInMap(decoded));
        }
        return Value(rows);
    }
    const ValueList items = value.isList() || value.isSet() ? value.toList() : ValueList{};
    for (const Value &item : items) {
        // Rows in a list sit at this depth like stored rows do, so their
        // nested repeating fields read their own separator.
        ValueMap decoded = QVLFormSubmission::fromResult(m_codecs, rowMap(item), depth + 1);
        rows << Value(QVLFormSubmission::convertDateInMap(decoded));
    }
    return Value(rows);
}

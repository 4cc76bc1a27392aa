/*
 * Converts a set of choices between the list a form works with and the single text that is stored.
 * getResult() maps each choice and then joins them; fromResult() splits first and then maps back,
 * so the two mappings should be inverses.
 */
#include "CheckboxSetDef.h"

using namespace ombrel;

void CheckboxSetDef::refreshOptions()
{
    if (m_settings.generator)
        m_options = m_settings.generator();
}

Value CheckboxSetDef::getResult(const Value &value, int) const
{
    if (value.isNull())
        return {};
    const ValueList items = value.isList() || value.isSet() ? value.toList() : ValueList{value};
    QStringList parts;
    parts.reserve(items.size());
    for (const Value &item : items)
        parts << (m_settings.getMap ? m_settings.getMap(item) : item).toText();
    return Value(parts.join(u'`'));
}

QStringList CheckboxSetDef::storedChoices(const QString &text, const std::optional<QStringList> &options)
{
    // Checked before splitting: if "Gloves, long" is an option it stays one choice, otherwise it
    // becomes "Gloves" and " long", with the space kept.
    if (options && options->contains(text))
        return {text};
    return text.split(text.contains(u'`') ? u'`' : u',');
}

Value CheckboxSetDef::fromResult(const Value &value, int) const
{
    if (value.isNull())
        return {};
    ValueList items;
    if (value.isString()) {
        for (const QString &part : storedChoices(value.toText(), m_options))
            items << Value(part);
    } else if (value.isList() || value.isSet()) {
        items = value.toList();
    } else {
        items << value;
    }
    if (m_settings.fromMap) {
        for (Value &item : items)
            item = m_settings.fromMap(item);
    }
    return Value(items);
}

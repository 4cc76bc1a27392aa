#include "CheckboxFieldDef.h"

using namespace ombrel;

bool CheckboxFieldDef::isTrue(const Value &value)
{
    switch (value.type()) {
    case Value::Type::Bool:
        return value.toBool();
    case Value::Type::Int:
        return value.toInt() == 1;
    case Value::Type::String: {
        // "true" is what a repeating row writes for a ticked box, so it must read back as ticked.
        const QString text = value.toText();
        const QString lower = text.toLower();
        return text == QLatin1String("1") || lower == QLatin1String("yes") || lower == QLatin1String("true");
    }
    default:
        return false;
    }
}

Value CheckboxFieldDef::getResult(const Value &value, int) const
{
    return Value(isTrue(value));
}

Value CheckboxFieldDef::fromResult(const Value &value, int) const
{
    return Value(isTrue(value));
}

#include "FileFieldDef.h"

using namespace ombrel;

Value FileFieldDef::getResult(const Value &value, int) const
{
    if (value.isMap())
        return value.toMap().value(QStringLiteral("ID"));
    // A stored file ID (the server's are text) stays attached when the form is saved again.
    if (value.isInt() || value.isString())
        return value;
    return {};
}

/*
 * Supplies the pass-through codec that field kinds inherit unless they override it, and upcasts a
 * field list to codecs sharing the same objects.
 */
#include "FormFieldDef.h"

using namespace ombrel;

Value FormFieldDef::getResult(const Value &value, int) const
{
    return value;
}

Value FormFieldDef::fromResult(const Value &value, int) const
{
    return value;
}

FieldCodecList fieldCodecs(const FieldList &fields)
{
    FieldCodecList codecs;
    codecs.reserve(fields.size());
    for (const FieldDefPtr &f : fields)
        codecs << f;
    return codecs;
}

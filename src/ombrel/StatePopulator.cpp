/*
 * Gives a record the CREATED state when the given field is absent, null or an empty string; any
 * other value in it leaves the state alone.
 */
#include "StatePopulator.h"

#include "DataObject.h"

namespace ombrel {

std::shared_ptr<StatePopulator> StatePopulator::shared()
{
    static const auto p = std::make_shared<StatePopulator>();
    return p;
}

void StatePopulator::populateField(const DataField &field, DataObject &object)
{
    const Value *v = object.rawValue(field.name);
    if (!v || v->isNull() || (v->isString() && v->toStringValue().isEmpty()))
        object.setState(ObjectState::CREATED);
}

} // namespace ombrel

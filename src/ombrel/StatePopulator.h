#pragma once

#include "FieldAutoPopulator.h"

#include <memory>

namespace ombrel {

// Marks a record without a state as CREATED.
class StatePopulator : public FieldAutoPopulator
{
public:
    static std::shared_ptr<StatePopulator> shared();
    void populateField(const DataField &field, DataObject &object) override;
};

} // namespace ombrel

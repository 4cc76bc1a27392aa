#pragma once

#include <QString>

namespace ombrel {

class DataField;
class DataObject;

// Fills a field of a record when it has no value.
class FieldAutoPopulator
{
public:
    virtual ~FieldAutoPopulator() = default;
    virtual void populateField(const DataField &field, DataObject &object) = 0;
};

} // namespace ombrel

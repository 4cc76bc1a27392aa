#pragma once

#include "FieldAutoPopulator.h"
#include "HashIds.h"

#include <memory>

namespace ombrel {

// Gives a record without an ID a new one made from the time and a random number.
class HashPopulator : public FieldAutoPopulator
{
public:
    static std::shared_ptr<HashPopulator> shared();
    // The process-wide encoder's salt; set from the settings at initialisation.
    static void setSalt(const QString &salt);

    static QString getHashValue();
    void populateField(const DataField &field, DataObject &object) override;
};

} // namespace ombrel

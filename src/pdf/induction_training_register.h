#pragma once

#include "RegisterTablePDF.h"

// The induction register: who was inducted or trained, how, with what.
namespace induction_training_register {

// The resources are those recorded when the builder is made.
std::shared_ptr<RegisterTablePDF> getInductionTrainingRegisterPDF();

inline const QStringList inductionTypes{"New Worker Induction", "New Site Induction", "Client Induction",
                                        "Regular Training"};

} // namespace induction_training_register

#pragma once

#include "FormDefinition.h"
#include "QVLFormSubmission.h"

#include <functional>
#include <memory>

// What a form editor works on: the submission being filled in, its form, and
// what its owner does once the form's last page has been submitted.
struct FormEditingController
{
    SubmissionPtr submission;
    std::shared_ptr<const FormDefinition> definition;
    std::function<void()> onSubmitted;
};

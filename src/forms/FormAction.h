#pragma once

#include "QVLFormSubmission.h"
#include "data_manager.h"

#include <QCoroTask>
#include <functional>
#include <memory>
#include <variant>

class FormDefinition;
class PdfSubmission;
class QWidget;

// What a form does with a submitted submission.
using SubmitHook = std::function<QCoro::Task<AddSubmissionResult>(SubmissionPtr submission)>;

// What a page action hands the editor: the submission manager's pending
// result, which the editor reports when it arrives without waiting for it, or
// a page index that arrives once the action's own work is done.
using ActionResult = std::variant<QCoro::Task<AddSubmissionResult>, QCoro::Task<int>>;
using FormAction = std::function<ActionResult(SubmissionPtr submission)>;

// Hooks the layers above supply; this layer only holds them. The widget is the
// screen the hook works from, or the one it builds.
using PostSubmissionHook = std::function<QCoro::Task<void>(QWidget *context, SubmissionPtr submission)>;
using CustomDisplayHook = std::function<QWidget *(const FormDefinition &definition, const SubmissionList &group)>;
// A form's own PDF layout; null leaves the form to the generic one.
using PdfHook = std::function<std::shared_ptr<PdfSubmission>()>;

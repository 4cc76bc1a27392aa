/*
 * Holds one set of replaceable hooks for the whole process and hands out wrappers around them. A
 * wrapper looks up its hook when it is called, not when it is handed out, so forms may be built
 * before the hooks are installed, and a later replacement or reset() reaches them too.
 */
#include "CatalogueHooks.h"

#include <QHash>

namespace {

struct Installed
{
    QHash<int, PdfHook> pdfs;
    CustomDisplayHook trainingDisplay;
    PostSubmissionHook reminders;
};

Installed &installed()
{
    static Installed hooks;
    return hooks;
}

QCoro::Task<void> remind(QWidget *context, SubmissionPtr submission)
{
    // The copy keeps the hook alive while it is awaited, even if another is installed meanwhile.
    const PostSubmissionHook hook = installed().reminders;
    if (hook)
        co_await hook(context, std::move(submission));
}

} // namespace

void CatalogueHooks::setPdf(Pdf layout, PdfHook builder)
{
    installed().pdfs.insert(int(layout), std::move(builder));
}

void CatalogueHooks::setTrainingRecordsDisplay(CustomDisplayHook display)
{
    installed().trainingDisplay = std::move(display);
}

void CatalogueHooks::setMeetingReminders(PostSubmissionHook reminders)
{
    installed().reminders = std::move(reminders);
}

void CatalogueHooks::reset()
{
    installed() = Installed();
}

PdfHook CatalogueHooks::pdf(Pdf layout)
{
    return [layout]() -> std::shared_ptr<PdfSubmission> {
        // A layout without an installed builder yields an empty hook here, and so a null PDF.
        const PdfHook builder = installed().pdfs.value(int(layout));
        return builder ? builder() : nullptr;
    };
}

CustomDisplayHook CatalogueHooks::trainingRecordsDisplay()
{
    return [](const FormDefinition &definition, const SubmissionList &group) -> QWidget * {
        const CustomDisplayHook display = installed().trainingDisplay;
        return display ? display(definition, group) : nullptr;
    };
}

PostSubmissionHook CatalogueHooks::meetingReminders()
{
    return remind;
}

#pragma once

#include "FormAction.h"

// What the layers above this one lend the catalogue: the register PDF
// layouts, the training records display and the meeting reminders. Each is
// installed at start-up; the catalogue's forms call whatever is installed at
// the time, and do nothing (or fall back to the generic PDF) without it.
class CatalogueHooks
{
public:
    enum class Pdf { hazardRegister, incidentAndInjuryRegister, inductionRegister, hazardousSubstances, toolboxMeeting };

    static void setPdf(Pdf layout, PdfHook builder);
    static void setTrainingRecordsDisplay(CustomDisplayHook display);
    static void setMeetingReminders(PostSubmissionHook reminders);
    static void reset();

    // The hooks handed to the forms.
    static PdfHook pdf(Pdf layout);
    static CustomDisplayHook trainingRecordsDisplay();
    static PostSubmissionHook meetingReminders();
};

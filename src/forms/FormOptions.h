/*
 * Gathers a form's optional settings and hooks in one aggregate that FormDefinition inherits, so
 * its list code reads the sorting members directly.
 */
#pragma once

#include "Content.h"
#include "FormAction.h"
#include "PageAction.h"
#include "SkipDefinition.h"

#include <QMap>
#include <QStringList>
#include <optional>

// The named settings of a form; what is not given keeps its default.
struct FormOptions
{
    CustomDisplayHook customDisplay;
    std::shared_ptr<const FormDefinition> defaultEdit;
    bool duplication = false;
    std::function<bool(const QString &fieldId, const ombrel::ValueMap &data)> excludeField;
    std::function<ombrel::ValueMap(const QString &fieldName, const ombrel::Value &newValue, SubmissionPtr submission)>
        fieldUpdated;
    std::function<std::shared_ptr<Content>()> getContent;
    PdfHook getPDF;
    bool groupSubmissions = false;
    QStringList ignoreFields;
    std::function<bool(const QString &fieldId, const ombrel::ValueMap &data)> includeFormField;
    std::optional<bool> includeGroupedExport;
    PostSubmissionHook postSubmission;
    std::optional<QStringList> priorityTitles;
    // Applied before the stable sort, so it only decides ties: of two submissions with equal keys,
    // the one getSubmissions gave later comes first.
    bool reverseResults = true;
    std::optional<QList<SkipDefinition>> skipToEndConditions;
    // Key into the submission's data, compared as lower-cased text in ascending order; when unset,
    // the list runs by Created, newest first.
    std::optional<QString> sortSubmssionsBy;
    std::optional<QMap<int, PageAction>> specialPageActions;
    std::optional<QString> submissionMessge;
};

/*
 * Describes a text field that can offer suggestions while the user types. The settings are fixed
 * at construction and read through the accessors; the suggestion source is an asynchronous
 * callback that receives the typed text. hasSuggestions() tells whether such a source was given.
 */
#pragma once

#include "FieldTypes.h"
#include "FormFieldDef.h"

#include <QCoroTask>
#include <QStringList>
#include <functional>
#include <optional>

using AutoCompleteDefSuggestions = std::function<QCoro::Task<QStringList>(QString typed)>;

// The named settings of AutoCompleteDef.
struct AutoCompleteDefSettings
{
    bool required = false;
    KeyboardType inputType = KeyboardType::text;
    AutoCompleteDefSuggestions suggestions;
    bool topOfForm = false;
    // Unset unless the form gives a limit, so callers have to handle its absence.
    std::optional<int> maxLength;
};

// Free text with suggestions drawn from earlier entries.
class AutoCompleteDef : public FormFieldDef
{
public:
    using Suggestions = AutoCompleteDefSuggestions;
    using Settings = AutoCompleteDefSettings;

    // The base is initialised before m_settings, so `required` is read before the settings are
    // moved away.
    AutoCompleteDef(QString title, QString id, Settings settings = {})
        : FormFieldDef(std::move(title), std::move(id), settings.required, false), m_settings(std::move(settings))
    {
    }

    KeyboardType inputType() const { return m_settings.inputType; }
    bool topOfForm() const { return m_settings.topOfForm; }
    std::optional<int> maxLength() const { return m_settings.maxLength; }
    bool hasSuggestions() const { return bool(m_settings.suggestions); }
    // None without a suggestion source.
    QCoro::Task<QStringList> suggestions(const QString &typed) const;

    QString className() const override { return QStringLiteral("AutoCompleteDef"); }
    FieldDefPtr copy() const override { return std::make_shared<AutoCompleteDef>(*this); }

private:
    Settings m_settings;
};

#pragma once

#include "FormFieldDef.h"

#include <QCoroTask>
#include <QStringList>
#include <functional>
#include <optional>

using CheckboxSetDefGenerator = std::function<QStringList()>;
using CheckboxSetDefAddNew = std::function<QCoro::Task<QString>(QString name)>;
using CheckboxSetDefMapping = std::function<ombrel::Value(const ombrel::Value &)>;

// The named settings of CheckboxSetDef.
struct CheckboxSetDefSettings
{
    bool required = false;
    bool dropdown = false;
    bool single = false;
    CheckboxSetDefGenerator generator;
    std::optional<QString> other;
    CheckboxSetDefAddNew addNew;
    CheckboxSetDefMapping getMap;
    CheckboxSetDefMapping fromMap;
};

// A choice from a list, shown as a check-list or a drop-down. Stored as one
// text, the choices joined by backticks.
class CheckboxSetDef : public FormFieldDef
{
public:
    using Generator = CheckboxSetDefGenerator;
    using AddNew = CheckboxSetDefAddNew;
    using Mapping = CheckboxSetDefMapping;
    using Settings = CheckboxSetDefSettings;

    CheckboxSetDef(QString title, QString id, std::optional<QStringList> options, Settings settings = {})
        : FormFieldDef(std::move(title), std::move(id), settings.required, false), m_options(std::move(options)),
          m_settings(std::move(settings))
    {
    }

    const std::optional<QStringList> &options() const { return m_options; }
    // Each time the field is shown its options come afresh from the generator.
    void refreshOptions();

    bool dropdown() const { return m_settings.dropdown; }
    bool single() const { return m_settings.single; }
    const std::optional<QString> &other() const { return m_settings.other; }
    const Generator &generator() const { return m_settings.generator; }
    const AddNew &addNew() const { return m_settings.addNew; }
    const Mapping &getMap() const { return m_settings.getMap; }
    const Mapping &fromMap() const { return m_settings.fromMap; }

    // The choices in a stored text: one of `options` as it stands (commas and
    // all), otherwise the parts between backticks, or between commas when it
    // holds no backtick.
    static QStringList storedChoices(const QString &text, const std::optional<QStringList> &options);

    QString className() const override { return QStringLiteral("CheckboxSetDef"); }
    FieldDefPtr copy() const override { return std::make_shared<CheckboxSetDef>(*this); }
    ombrel::Value getResult(const ombrel::Value &value, int depth = 0) const override;
    ombrel::Value fromResult(const ombrel::Value &value, int depth = 0) const override;

private:
    std::optional<QStringList> m_options;
    Settings m_settings;
};

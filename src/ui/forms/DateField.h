#pragma once

#include "FieldTypes.h"
#include "FormFieldWidget.h"

#include "DateTime.h"

#include <QCoroTask>
#include <optional>

class QLabel;
class QPushButton;

// A date, a time of day or both, picked from a calendar and a clock.
class DateField : public FormFieldWidget
{
    Q_OBJECT
public:
    DateField(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
              QWidget *parent = nullptr);

    InputType inputType() const;
    // The value as a date-time, read from text by the kind's pattern or as ISO-8601.
    static std::optional<ombrel::DateTime> read(const ombrel::Value &value, InputType type);
    // The value as read-only lists show it; "-" without one.
    static QString readOnlyText(const ombrel::Value &value, InputType type);

    std::optional<QString> validationError() const override;
    QPushButton *box() const { return m_box; }

    // Opens the pickers the kind needs; cancelling one leaves the value.
    QCoro::Task<void> pick();

protected:
    void valueReplaced() override;
    void errorShown(bool failed) override;

private:
    void decodeText();

    QPushButton *m_box = nullptr;
    QLabel *m_text = nullptr;
};

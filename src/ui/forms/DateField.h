#pragma once

#include "FieldTypes.h"
#include "FormFieldWidget.h"

#include "DateTime.h"

#include <QCoroTask>
#include <optional>

class QLabel;
class QLineEdit;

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

    // What the box shows while empty: the form a typed value takes.
    static QString placeholder(InputType type);
    // Text typed in that form, read whole; none when any part is unreadable.
    static std::optional<ombrel::DateTime> readTyped(const QString &text, InputType type);

    std::optional<QString> validationError() const override;
    // Reads what was typed into the box: stored when readable, refused with a
    // message under the field otherwise.
    void commitPendingInput() override;
    QLineEdit *box() const { return m_box; }

    // Opens the pickers the kind needs; cancelling one leaves the value.
    QCoro::Task<void> pick();

protected:
    void valueReplaced() override;
    void errorShown(bool failed) override;

private:
    void decodeText();

    QLineEdit *m_box = nullptr;
    QLabel *m_text = nullptr;
    bool m_unreadable = false;
};

#pragma once

#include "FormFieldWidget.h"

class QLabel;

// A value worked out from the form's other answers, shown but not edited.
class DynamicField : public FormFieldWidget
{
    Q_OBJECT
public:
    DynamicField(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
                 QWidget *parent = nullptr);

    // Recomputes the value from the form's data.
    void updateFromFormData(const ombrel::ValueMap &data);

protected:
    void valueReplaced() override;

private:
    QLabel *m_value;
};

#pragma once

#include "FormFieldWidget.h"

class QAbstractButton;
class QLabel;

// A single yes/no: the whole row toggles it.
class CheckboxField : public FormFieldWidget
{
    Q_OBJECT
public:
    CheckboxField(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
                  QWidget *parent = nullptr);

    // Whether the value shows as ticked (older texts such as "yes" included).
    bool ticked() const;
    QAbstractButton *row() const { return m_row; }

protected:
    void valueReplaced() override;

private:
    void toggle();

    QAbstractButton *m_row;
    QLabel *m_message = nullptr;
};

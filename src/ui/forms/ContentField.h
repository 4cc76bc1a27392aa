#pragma once

#include "FormFieldWidget.h"

// A block of HTML between the fields of a form; nothing in read-only lists.
class ContentField : public FormFieldWidget
{
    Q_OBJECT
public:
    ContentField(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
                 QWidget *parent = nullptr);
};

#pragma once

#include "FormFieldWidget.h"

// A heading with a line under it, in the title face.
class TitleField : public FormFieldWidget
{
    Q_OBJECT
public:
    TitleField(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
               QWidget *parent = nullptr);
};

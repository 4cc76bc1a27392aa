#pragma once

#include "FormFieldWidget.h"

// A button that opens the web address the field names.
class LinkField : public FormFieldWidget
{
    Q_OBJECT
public:
    LinkField(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
              QWidget *parent = nullptr);
};

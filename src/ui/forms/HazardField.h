#pragma once

#include "FormFieldWidget.h"

class QFrame;
class QLabel;

// The risk level of a hazard in its colour, with what to do next.
class HazardField : public FormFieldWidget
{
    Q_OBJECT
public:
    HazardField(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
                QWidget *parent = nullptr);

    // Green, amber, orange or red by level; black for anything else.
    static QColor colourFor(const ombrel::Value &level);
    // The line under the level while editing; empty without a level.
    static QString adviceFor(const ombrel::Value &level);

protected:
    void valueReplaced() override;

private:
    QFrame *m_box;
    QLabel *m_title;
    QLabel *m_level;
    QLabel *m_advice = nullptr;
};

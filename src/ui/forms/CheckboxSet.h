#pragma once

#include "FormFieldWidget.h"

#include <QCoroTask>
#include <QList>
#include <memory>

class CheckboxSetDef;
class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;

// A choice from a list: a check-list, or a drop-down that chooses by
// toggling. Holds a list of texts; an "other" entry keeps the free text the
// user typed ("Other: broken glass").
class CheckboxSet : public FormFieldWidget
{
    Q_OBJECT
public:
    CheckboxSet(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
                QWidget *parent = nullptr);

    // The value of the drop-down item that asks for a new choice; never stored.
    static QString addNewItemValue() { return QStringLiteral("ADD-NEW-ITEM"); }

    bool validate() override;
    std::optional<QString> validationError() const override;

protected:
    void valueReplaced() override;
    void errorShown(bool failed) override;

private:
    void build();
    void buildReadOnly(QWidget *content);
    void buildDropdown(QWidget *content);
    void buildCheckList(QWidget *content);
    void fillDropdown();
    void refresh();

    ombrel::ValueList selectedList() const;
    bool isSelected(const QString &option) const;
    bool isOtherEntry(const ombrel::Value &item) const;
    std::optional<QString> otherText() const;
    void select(const QString &item, bool ticked);
    void updateOther(const QString &text);
    QCoro::Task<void> addNewItem();

    std::shared_ptr<const CheckboxSetDef> m_def;
    QWidget *m_content = nullptr;
    QComboBox *m_dropdown = nullptr;
    QList<QCheckBox *> m_boxes;
    QCheckBox *m_otherBox = nullptr;
    QLineEdit *m_specifyOther = nullptr;
    QFrame *m_errorLine = nullptr;
};

#pragma once

#include "FormFieldWidget.h"

#include <QCoroTask>
#include <memory>
#include <vector>

class QFrame;
class QPushButton;
class QVBoxLayout;
class RepeatingFormDef;

// A list of rows, each a small form of the field's sub-fields, with a blank
// row at the end to start the next one. Rows with nothing filled in are left
// out of the value. A row is never rebuilt while it holds the keyboard focus:
// it keeps its editors and takes new values through them.
class RepeatingForm : public FormFieldWidget
{
    Q_OBJECT
public:
    RepeatingForm(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
                  QWidget *parent = nullptr);
    ~RepeatingForm() override;

    // Validates every sub-field of every row that has something filled in.
    bool validate() override;
    void commitPendingInput() override;

    // Whether a row value counts: a non-empty text or list, or a date-time.
    static bool isFilled(const ombrel::Value &value);
    static bool isFilledRow(const ombrel::ValueMap &row);

protected:
    void valueReplaced() override;

private:
    struct Row;

    FieldList includedFields(const ombrel::ValueMap &row) const;
    ombrel::ValueList decodedRows() const;
    ombrel::ValueList filledRows() const;
    Row *rowBySerial(int serial) const;
    bool holdsFocus(const Row *row) const;

    std::unique_ptr<Row> makeRow(const ombrel::ValueMap &map);
    QWidget *makeElement(Row *row, const FieldDefPtr &field);
    void appendRow(const ombrel::ValueMap &map);
    void rebuildRow(Row *row);
    void discardRow(std::size_t index);
    void syncRowFields(Row *row);
    void rebuildAll();
    void tidy(bool rebuildFocused = false);
    void scheduleTidy();
    void decorate();

    void rowChanged(int serial, const QString &fieldId, const ombrel::Value &value);
    void deleteRow(int serial);
    QCoro::Task<void> reorder();

    std::shared_ptr<const RepeatingFormDef> m_def;
    QVBoxLayout *m_rowsLayout = nullptr;
    QWidget *m_rowsHost = nullptr;
    QPushButton *m_reorder = nullptr;
    std::vector<std::unique_ptr<Row>> m_rows;
    int m_nextSerial = 0;
    bool m_tidyQueued = false;
};

#pragma once

#include "FormFieldWidget.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

// Free text on one line or several, with a character counter when limited.
class TextEntryField : public FormFieldWidget
{
    Q_OBJECT
public:
    TextEntryField(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
                   QWidget *parent = nullptr);

    // Text as shown: a list's items one per line ("\r\n"), nothing for
    // anything that is not text.
    static QString shownText(const ombrel::Value &value);

    std::optional<QString> validationError() const override;
    // The box being edited: a line edit or a plain text edit; null read-only.
    QWidget *input() const;

protected:
    void valueReplaced() override;
    void errorShown(bool failed) override;

private:
    void textEdited(const QString &text);
    void updateCounter(qsizetype length);

    QLineEdit *m_line = nullptr;
    QPlainTextEdit *m_lines = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_counter = nullptr;
    bool m_settingText = false;
};

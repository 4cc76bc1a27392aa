#pragma once

#include "FormFieldWidget.h"

#include <QCoroTask>

class QCompleter;
class QLabel;
class QLineEdit;
class QStringListModel;

// Free text in one line, with suggestions for what has been typed so far
// shown in a list under the box (over it, for a field low on the form).
class AutoComplete : public FormFieldWidget
{
    Q_OBJECT
public:
    AutoComplete(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
                 QWidget *parent = nullptr);

    std::optional<QString> validationError() const override;
    void commitPendingInput() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void valueReplaced() override;

private:
    QString valueText() const;
    QCoro::Task<void> askForSuggestions(QString typed);
    void showSuggestions(const QStringList &suggestions);
    void choose(const QString &suggestion);

    QLineEdit *m_box = nullptr;
    QLabel *m_label = nullptr;
    QCompleter *m_completer = nullptr;
    QStringListModel *m_model = nullptr;
    // Only the answer for the latest text is shown.
    quint64 m_request = 0;
};

#pragma once

#include "FormFieldDef.h"
#include "Value.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

// The common base of the field editors. An editor holds its field's value,
// shows it read-only or for editing, and reports every change the user makes
// through `onChanged`; it never writes into a submission itself.
class FormFieldWidget : public QWidget
{
    Q_OBJECT
public:
    using OnChanged = std::function<void(const ombrel::Value &value)>;

    const FieldDefPtr &definition() const { return m_definition; }
    const ombrel::Value &data() const { return m_data; }
    bool readOnly() const { return m_readOnly; }

    // The form's data changed under the editor (a hook filled it in, the
    // editor recomputed it): show the new value. A value equal to the one
    // held changes nothing, so the box being typed into is left alone.
    void syncValue(const ombrel::Value &value);

    // Checks the current value and shows or clears the failure under the
    // field. True when it passes.
    virtual bool validate();
    // The failure of the current value, or none.
    virtual std::optional<QString> validationError() const { return std::nullopt; }
    // The failure now shown, or none.
    std::optional<QString> shownError() const;
    // Reports text that the editor keeps until the user leaves it; the form
    // editor calls it before it validates, so nothing typed depends on where
    // the keyboard focus went.
    virtual void commitPendingInput() {}

signals:
    // After every change the user made, once onChanged has run.
    void edited();
    // The editor added, removed or rebuilt controls of its own (rows of a
    // repeating field) with no change to report: the Tab order needs them in place.
    void controlsChanged();

protected:
    FormFieldWidget(FieldDefPtr definition, ombrel::Value data, bool readOnly, OnChanged onChanged,
                    QWidget *parent = nullptr);

    // Keeps the value and reports it.
    void report(const ombrel::Value &value);
    // Keeps the value without reporting it (decoding a stored form).
    void setData(const ombrel::Value &value) { m_data = value; }
    // Draw the value held again; called after syncValue changed it.
    virtual void valueReplaced() {}
    // The editor's content goes here, above the failure text.
    QVBoxLayout *body() const { return m_body; }
    void showError(const std::optional<QString> &message);

    // Where the editor's failure look belongs (a red frame, a red divider).
    virtual void errorShown(bool failed) { Q_UNUSED(failed) }

private:
    FieldDefPtr m_definition;
    ombrel::Value m_data;
    bool m_readOnly;
    OnChanged m_onChanged;
    QVBoxLayout *m_body;
    QLabel *m_error = nullptr;
};

// The editor inside an element that getFields built, or null.
FormFieldWidget *editorOf(QWidget *element);

#pragma once

#include "FieldCodec.h"

#include <QList>
#include <QString>
#include <memory>

class FormFieldDef;
using FieldDefPtr = std::shared_ptr<FormFieldDef>;
using FieldList = QList<FieldDefPtr>;

// One field of a form: what the user sees, and how its value is stored in a
// submission's data and read back. Definitions are built once and shared.
class FormFieldDef : public FieldCodec
{
public:
    QString id() const override { return m_id; }
    bool noResult() const override { return m_noResult; }
    const QString &title() const { return m_title; }
    bool required() const { return m_required; }
    // Only for copies: the form display makes non-required ones.
    void setRequired(bool required) { m_required = required; }

    // The class's own name, for displays that pick an editor by kind.
    virtual QString className() const = 0;
    virtual FieldDefPtr copy() const = 0;

    // Most kinds store their value as it is.
    ombrel::Value getResult(const ombrel::Value &value, int depth = 0) const override;
    ombrel::Value fromResult(const ombrel::Value &value, int depth = 0) const override;

protected:
    FormFieldDef(QString title, QString id, bool required, bool noResult)
        : m_title(std::move(title)), m_id(std::move(id)), m_required(required), m_noResult(noResult)
    {
    }

    QString m_title;
    QString m_id;
    bool m_required;
    bool m_noResult;
};

// The record layer knows fields only as codecs.
FieldCodecList fieldCodecs(const FieldList &fields);

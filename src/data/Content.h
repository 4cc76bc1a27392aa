/*
 * Stores a page as three text columns and reads its body back by column name, with null turned
 * into an empty string.
 */
#pragma once

#include "DataObject.h"

// A page of reading material, looked up by its Key.
class Content : public ombrel::DataObject
{
public:
    QString getClassName() const override { return QStringLiteral("Content"); }
    QList<ombrel::DataField> getBlueprint() const override
    {
        // Built on the first call and shared by every instance, so it must not depend on one
        // object's state.
        static const QList<ombrel::DataField> blueprint{ombrel::DataField("Title", ombrel::DataType::String),
                                                        ombrel::DataField("Content", ombrel::DataType::String),
                                                        ombrel::DataField("Key", ombrel::DataType::String)};
        return blueprint;
    }

    QString content()
    {
        const ombrel::Value v = getValue(QStringLiteral("Content"));
        return v.isNull() ? QString() : v.toText();
    }
};

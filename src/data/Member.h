#pragma once

#include "DataObject.h"
#include "DateTime.h"

#include <optional>

// The profile of the signed-in business.
class Member : public ombrel::DataObject
{
public:
    QString getClassName() const override { return QStringLiteral("Member"); }
    QList<ombrel::DataField> getBlueprint() const override;

    // Null texts for absent fields.
    QString type();
    QString firstName();
    QString surname();
    QString businessName();
    std::optional<ombrel::DateTime> registrationDate();
    QString phone();
    QString city();
    QString addressLine1();
    QString addressLine2();

    // The record of the member signed in during this run; null when there is none.
    static std::shared_ptr<Member> getCurrent();

private:
    QString text(const QString &field);
};

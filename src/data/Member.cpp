/*
 * Defines the stored fields of a member, reads them as typed values and looks up the current
 * member's record. The text getters all go through text(), and the names they pass are the ones
 * listed in getBlueprint(), so a renamed field has to change in both places.
 */
#include "Member.h"

#include "Ombrel.h"
#include "Query.h"

using namespace ombrel;

QList<DataField> Member::getBlueprint() const
{
    // Built on the first call; later calls hand out copies that share the same list storage.
    static const QList<DataField> blueprint{
        DataField("Type", DataType::String),         DataField("Email", DataType::String),
        DataField("FirstName", DataType::String),    DataField("Surname", DataType::String),
        DataField("PersonTitle", DataType::String),  DataField("UserName", DataType::String),
        DataField("AddressLine1", DataType::String), DataField("AddressLine2", DataType::String),
        DataField("City", DataType::String),         DataField("RegistrationDate", DataType::Date),
        DataField("MobileNumber", DataType::String), DataField("LastAuth", DataType::Date),
        DataField("BusinessName", DataType::String)};
    return blueprint;
}

QString Member::text(const QString &field)
{
    const Value v = getValue(field);
    // An absent field gives a null QString, which callers can tell from stored empty text by
    // isNull().
    return v.isNull() ? QString() : v.toText();
}

QString Member::type() { return text(QStringLiteral("Type")); }
QString Member::firstName() { return text(QStringLiteral("FirstName")); }
QString Member::surname() { return text(QStringLiteral("Surname")); }
QString Member::businessName() { return text(QStringLiteral("BusinessName")); }
QString Member::phone() { return text(QStringLiteral("MobileNumber")); }
QString Member::city() { return text(QStringLiteral("City")); }
QString Member::addressLine1() { return text(QStringLiteral("AddressLine1")); }
QString Member::addressLine2() { return text(QStringLiteral("AddressLine2")); }

std::optional<DateTime> Member::registrationDate()
{
    const Value v = getValue(QStringLiteral("RegistrationDate"));
    // A value of another type counts as no date; nothing is parsed here.
    if (v.isDateTime())
        return v.toDateTime();
    return std::nullopt;
}

std::shared_ptr<Member> Member::getCurrent()
{
    QString id = Ombrel::memberID();
    if (id.isEmpty())
        id = Ombrel::getMeta(Ombrel::memberIdKey); // opened offline: nobody signed in to the server yet
    if (id.isEmpty())
        return nullptr;
    // Null also when no record has this ID.
    return std::dynamic_pointer_cast<Member>(Query(QStringLiteral("Member")).where(QStringLiteral("ID")).equalTo(id).first());
}

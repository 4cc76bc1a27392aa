#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace all_forms {

// An entry of the catalogue that opens reading material: the key of a
// Content record, or "Induction&TrainingInformation" for that page.
class ContentPage
{
public:
    explicit ContentPage(QString key, std::optional<QStringList> memberTypes = std::nullopt)
        : key(std::move(key)), memberTypes(std::move(memberTypes))
    {
    }

    // Without a list every member sees it; a member without a type counts as "c".
    bool isShownTo(const QString &memberType) const
    {
        if (!memberTypes)
            return true;
        return memberTypes->contains(memberType.isNull() ? QStringLiteral("c") : memberType.toLower());
    }

    QString key;
    std::optional<QStringList> memberTypes;
};

} // namespace all_forms

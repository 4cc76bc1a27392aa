/*
 * Joins names into resource paths without checking that they exist, and reads and parses the JSON
 * table anew on each call.
 */
#include "kit_content.h"

#include <QFile>
#include <QJsonDocument>

namespace kit_content {

QString resourcePath(const QString& assetPath)
{
    return QStringLiteral(":/") + assetPath;
}

QString careCardAsset(const QString& variant, bool back)
{
    return QStringLiteral("assets/images/care-card-") + variant + (back ? QStringLiteral("-back.jpg") : QStringLiteral("-front.jpg"));
}

QJsonObject table()
{
    QFile file(QString::fromLatin1(contentResource));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Malformed JSON or a top-level array also gives an empty object.
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace kit_content

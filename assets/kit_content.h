#pragma once

#include <QJsonObject>
#include <QString>

// The kit's compiled-in reading content (texts and pictures of the
// induction and training page and of the care card).
namespace kit_content {

// Where the JSON table of sections and card texts is compiled in.
inline constexpr const char* contentResource = ":/assets/content/induction-training.json";

// The compiled-in resource of an asset path such as
// "assets/images/vesh_pg_1.png" (the "Image" entry of a section).
QString resourcePath(const QString& assetPath);

// "assets/images/care-card-<variant>-front.jpg" or "-back.jpg".
QString careCardAsset(const QString& variant, bool back);

// The whole table: "v", "d", "l", "k" (ordered sections) and "cards".
// Empty when the resource is missing or unreadable.
QJsonObject table();

} // namespace kit_content

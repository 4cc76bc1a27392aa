#pragma once

#include "Value.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Copies of the photos this device uploaded or fetched for a PDF, kept beside
// the local store in <data folder>/attachments: a stored submission holds only
// a photo's file ID, so the PDF prints the photo from this copy, or fetches it
// from the address its upload was given. Owner-only folder and files.
namespace attachment_copies {

// The folder of the copies (made, owner-only, by the first keep()).
QString folder();

// Keeps `bytes`, the file just uploaded or fetched, and the upload's result (the map
// holding "ID" and the file's address) under the file ID. False, logged and
// nothing kept, when the result has no usable ID or a file cannot be written;
// the upload itself stands either way.
bool keep(const QByteArray &bytes, const ombrel::ValueMap &result);

// The kept copy of a file ID, or none.
std::optional<QByteArray> copyOf(const QString &fileId);

// The address of the file that the upload of `fileId` was given ("file_url",
// else "image_url"), or none when the upload is not known here.
std::optional<QString> addressOf(const QString &fileId);

// The file's address in an upload result ("file_url", else "image_url"), or none.
std::optional<QString> addressIn(const ombrel::ValueMap &result);

// Whether `fileId` can name a file of the folder: 1 to 64 letters, digits,
// "-" or "_" (the server's IDs are hexadecimal text or numbers).
bool isFileId(const QString &fileId);

} // namespace attachment_copies

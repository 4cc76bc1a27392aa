/*
 * Keeps two files per uploaded file ID in one private folder: the bytes under the ID itself and
 * the upload's answer as JSON beside them. keep() writes the pair; copyOf() and addressOf() each
 * read one half, and addressOf() passes the parsed answer to addressIn(). Both lookups and keep()
 * check the ID's shape before it becomes a file name.
 */
#include "attachment_copies.h"

#include "Json.h"
#include "app_paths.h"
#include "data_folder.h"
#include "log_manager.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

using namespace ombrel;

namespace attachment_copies {

namespace {

// The upload's result beside the copy: <ID>.json.
QString resultFile(const QString &fileId)
{
    return fileId + QStringLiteral(".json");
}

// Replaces `name` in `dir` whole, owner-only before a byte is written.
bool writePrivate(const QDir &dir, const QString &name, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and commit() renames it over the target, so a failure
    // at any step leaves an earlier copy as it was.
    QSaveFile file(dir.filePath(name));
    // Unbuffered: a short write (full disk) is reported, not committed.
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
        && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && file.write(bytes) == bytes.size()
        && file.commit())
        return true;
    log_manager::logWarning(QStringLiteral("Unable to keep a copy of uploaded file %1: %2").arg(name, file.errorString()));
    return false;
}

std::optional<QByteArray> readKept(const QString &name)
{
    QFile file(QDir(folder()).filePath(name));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

QString folder()
{
    return QDir(data_folder::path()).filePath(QStringLiteral("attachments"));
}

std::optional<QString> addressIn(const ValueMap &result)
{
    // The attachment editor's order: "file_url", then "image_url".
    for (const QString &key : {QStringLiteral("file_url"), QStringLiteral("image_url")}) {
        // An empty or non-text "file_url" does not end the search: with "file_url" empty and
        // "image_url" set, the second is returned.
        const Value url = result.value(key);
        if (url.isString() && !url.toStringValue().isEmpty())
            return url.toStringValue();
    }
    return std::nullopt;
}

bool isFileId(const QString &fileId)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    // The set has no slash or dot, so a name stays inside the folder and the ID "42" cannot clash
    // with the answer file "42.json".
    return shape.match(fileId).hasMatch();
}

bool keep(const QByteArray &bytes, const ValueMap &result)
{
    const Value id = result.value(QStringLiteral("ID"));
    // The ID may arrive as text or as a number. Any other type becomes an empty string, which
    // isFileId() turns down because it asks for at least one character.
    const QString fileId = id.isString() ? id.toStringValue() : id.isNumber() ? id.toText() : QString();
    if (!isFileId(fileId)) {
        log_manager::logWarning(QStringLiteral("No copy kept of an uploaded file: its answer has no usable ID"));
        return false;
    }
    const QString dir = folder();
    QString error;
    if (!app_paths::makePrivateFolder(dir, &error)) {
        log_manager::logWarning(QStringLiteral("No copy kept of uploaded file %1: %2").arg(fileId, error));
        return false;
    }
    // The address first: without the copy, the file can still be fetched.
    return writePrivate(QDir(dir), resultFile(fileId), Json::dumpValue(Value(result)))
           && writePrivate(QDir(dir), fileId, bytes);
}

std::optional<QByteArray> copyOf(const QString &fileId)
{
    if (!isFileId(fileId))
        return std::nullopt;
    return readKept(fileId);
}

std::optional<QString> addressOf(const QString &fileId)
{
    if (!isFileId(fileId))
        return std::nullopt;
    const std::optional<QByteArray> kept = readKept(resultFile(fileId));
    if (!kept)
        return std::nullopt;
    // A damaged answer file counts as no known address: the parser's exception ends here and the
    // caller gets none.
    try {
        const Value result = Json::parseValue(*kept);
        if (result.isMap())
            return addressIn(result.toMap());
    } catch (const std::exception &) {
        log_manager::logWarning(QStringLiteral("The kept upload answer of file %1 is not JSON").arg(fileId));
    }
    return std::nullopt;
}

} // namespace attachment_copies

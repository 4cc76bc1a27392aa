/*
 * Serves a stored file by name, whole or as one byte range. file checks the shape of the name
 * before it touches the disk, reads the content, and lets byteRange choose between a 200, a 206
 * and a 416 reply. The media type comes from the extension alone; the content is not inspected.
 */
#include "FileServer.h"

#include "ByteRange.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace qserver {

namespace {

// The lookup is case-sensitive; the name pattern in file admits only lowercase extensions, so the
// keys are lowercase too.
QByteArray mimeTypeFor(const QString &extension)
{
    static const QHash<QString, QByteArray> types{
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"bmp", "image/bmp"},
        {"webp", "image/webp"},
        {"heic", "image/heic"},
        {"pdf", "application/pdf"},
        {"txt", "text/plain; charset=utf-8"},
        {"log", "text/plain; charset=utf-8"},
        {"csv", "text/csv; charset=utf-8"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xls", "application/vnd.ms-excel"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"zip", "application/zip"},
        {"webm", "video/webm"},
    };
    // Anything else (HTML and SVG included) is served as opaque bytes, never rendered.
    return types.value(extension, "application/octet-stream");
}

} // namespace

FileServer::FileServer(QString filesDir) : m_filesDir(std::move(filesDir)) {}

Reply FileServer::file(const QString &name, const std::optional<QByteArray> &rangeHeader) const
{
    // 32 hex digits, one dot and a short extension leave no room for a slash or a second dot, so a
    // name cannot lead out of m_filesDir.
    static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{32}\\.[a-z0-9]{1,8}$"));
    if (!shape.match(name).hasMatch())
        return Reply::text("Not found", 404);
    QFile in(QDir(m_filesDir).filePath(name));
    // A directory or an unreadable file gets the same 404 as a missing one.
    if (!QFileInfo(in).isFile() || !in.open(QIODevice::ReadOnly))
        return Reply::text("Not found", 404);
    const QByteArray all = in.readAll();
    const QByteArray type = mimeTypeFor(name.section(u'.', -1));
    const qint64 size = all.size();
    const ByteRange range = byteRange(rangeHeader, size);
    if (range.kind == ByteRange::Kind::Whole)
        return {200, type, all, {{"Accept-Ranges", "bytes"}}};
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
        Reply r = Reply::text("Range not satisfiable", 416);
        // With no range to report, the star form tells the client the real size so it can ask
        // again.
        r.headers.append({"Content-Range", "bytes */" + QByteArray::number(size)});
        return r;
    }
    // Both ends are inclusive, hence the + 1 below: first 0 and last 99 of a 1000-byte file send
    // 100 bytes, labelled "bytes 0-99/1000".
    const qint64 first = range.first;
    const qint64 last = range.last;
    return {206, type, all.mid(first, last - first + 1),
            {{"Accept-Ranges", "bytes"},
             {"Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
                                   + QByteArray::number(size)}}};
}

} // namespace qserver

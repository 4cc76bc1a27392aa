/*
 * Splits a multipart/form-data body into its parts. boundary() takes the separator from the
 * Content-Type header, and parse() then walks the body from one delimiter line to the next,
 * handing the bytes between them to parsePart. parseHeaderValue serves both steps, for the content
 * type and for each part's disposition. Malformed input gives no value for the whole call rather
 * than the parts read so far.
 */
#include "Multipart.h"

#include <algorithm>

namespace qserver::Multipart {

namespace {

// Exceeding either limit refuses the whole body; nothing is cut off silently.
constexpr int maxParts = 64;
constexpr int maxHeaderLines = 32;

// Bytes above 127 fail whether char is signed or not: they are either negative or too large.
bool isTokenChar(char c)
{
    return c > 32 && c < 127 && !QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c);
}

// "--boundary" at `at`, followed by "--" (the end) or optional blanks and CRLF.
// Returns the position after the delimiter line, or -1; `closing` tells which.
qsizetype delimiterEnd(const QByteArray &body, qsizetype at, const QByteArray &delimiter, bool *closing)
{
    // mid() returns fewer bytes near the end of the body, so these comparisons fail there instead
    // of reading past it.
    if (body.mid(at, delimiter.size()) != delimiter)
        return -1;
    qsizetype pos = at + delimiter.size();
    // Whatever follows the closing mark is not looked at, so an epilogue is ignored.
    if (body.mid(pos, 2) == "--") {
        *closing = true;
        return pos + 2;
    }
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t'))
        ++pos;
    // Rejects a line that merely begins like the delimiter: with the boundary "abc", "--abcd" is
    // content.
    if (body.mid(pos, 2) != "\r\n")
        return -1;
    *closing = false;
    return pos + 2;
}

std::optional<Part> parsePart(const QByteArray &raw)
{
    Part part;
    qsizetype bodyStart;
    QList<QByteArray> lines;
    // A part that starts with an empty line has no headers, hence no disposition, and is refused
    // further down.
    if (raw.startsWith("\r\n")) {
        bodyStart = 2;
    } else {
        const qsizetype end = raw.indexOf("\r\n\r\n");
        if (end < 0)
            return std::nullopt;
        lines = raw.left(end).split('\n');
        bodyStart = end + 4;
    }
    if (lines.size() > maxHeaderLines)
        return std::nullopt;
    bool sawDisposition = false;
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // Refuses a line without a colon as well as one with an empty name.
        if (colon <= 0)
            return std::nullopt;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-disposition") {
            const auto parsed = parseHeaderValue(value);
            // Exactly one form-data disposition is allowed per part; a second one refuses it.
            if (!parsed || parsed->value != "form-data" || sawDisposition)
                return std::nullopt;
            sawDisposition = true;
            for (const auto &[key, v] : parsed->parameters) {
                if (key == "name") {
                    part.name = v;
                } else if (key == "filename") {
                    part.fileName = v;
                    // Keeps filename="" apart from a missing filename, which both leave an empty
                    // name.
                    part.hasFileName = true;
                }
            }
        } else if (name == "content-type") {
            part.contentType = value;
        }
    }
    if (!sawDisposition)
        return std::nullopt;
    part.body = raw.mid(bodyStart);
    return part;
}

} // namespace

std::optional<HeaderValue> parseHeaderValue(const QByteArray &text)
{
    HeaderValue out;
    qsizetype pos = text.indexOf(';');
    out.value = (pos < 0 ? text : text.left(pos)).trimmed().toLower();
    if (out.value.isEmpty())
        return std::nullopt;
    // Each round starts with `pos` on a semicolon; -1 or the end of the text finishes the loop. A
    // trailing semicolon is accepted.
    while (pos >= 0 && pos < text.size()) {
        ++pos; // past ';'
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
        if (pos >= text.size())
            break;
        const qsizetype eq = text.indexOf('=', pos);
        if (eq < 0)
            return std::nullopt;
        const QByteArray key = text.mid(pos, eq - pos).trimmed().toLower();
        // Also catches a parameter without "=": in "x; b; c=1" the key would be "b; c", which is
        // no token.
        if (key.isEmpty() || !std::all_of(key.cbegin(), key.cend(), isTokenChar))
            return std::nullopt;
        pos = eq + 1;
        QByteArray value;
        if (pos < text.size() && text[pos] == '"') {
            ++pos;
            bool closed = false;
            while (pos < text.size()) {
                const char c = text[pos++];
                // A backslash takes the next character literally, so "a\"b" yields a"b. Semicolons
                // inside the quotes are plain content.
                if (c == '\\' && pos < text.size()) {
                    value += text[pos++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    value += c;
                }
            }
            if (!closed)
                return std::nullopt;
            while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
                ++pos;
            if (pos < text.size() && text[pos] != ';')
                return std::nullopt;
        } else {
            const qsizetype end = text.indexOf(';', pos);
            value = (end < 0 ? text.mid(pos) : text.mid(pos, end - pos)).trimmed();
            // Becomes -1 after the last parameter, which ends the loop.
            pos = end;
            // Only an unquoted value must not be empty; "" in quotes is accepted.
            if (value.isEmpty())
                return std::nullopt;
        }
        out.parameters.append({key, value});
        if (pos >= 0 && pos < text.size() && text[pos] != ';')
            return std::nullopt;
    }
    return out;
}

std::optional<QByteArray> boundary(const QByteArray &contentType)
{
    const auto parsed = parseHeaderValue(contentType);
    if (!parsed || parsed->value != "multipart/form-data")
        return std::nullopt;
    for (const auto &[key, value] : parsed->parameters) {
        if (key == "boundary") {
            // 70 characters is the longest boundary the MIME standard allows.
            if (value.isEmpty() || value.size() > 70 || value.contains('\r') || value.contains('\n'))
                return std::nullopt;
            return value;
        }
    }
    return std::nullopt;
}

std::optional<QList<Part>> parse(const QByteArray &body, const QByteArray &boundary)
{
    if (boundary.isEmpty())
        return std::nullopt;
    const QByteArray delimiter = "--" + boundary;
    // The CRLF before a delimiter belongs to the delimiter, so it is not part of the content.
    const QByteArray separator = "\r\n" + delimiter;

    // The first delimiter starts the body or follows a preamble line.
    qsizetype at = body.startsWith(delimiter) ? 0 : body.indexOf(separator);
    if (at < 0)
        return std::nullopt;
    // Skips the CRLF of the match so that `at` points to the dashes.
    if (at > 0)
        at += 2;

    QList<Part> parts;
    bool closing = false;
    qsizetype pos = delimiterEnd(body, at, delimiter, &closing);
    if (pos < 0)
        return std::nullopt;
    // A body that opens with the closing delimiter gives an empty list, not a failure.
    while (!closing) {
        // The part runs to the next CRLF + delimiter that really is a delimiter line.
        qsizetype next = body.indexOf(separator, pos);
        qsizetype after = -1;
        while (next >= 0) {
            // `closing` is set only when a delimiter line is recognised, so a rejected candidate
            // leaves it false.
            after = delimiterEnd(body, next + 2, delimiter, &closing);
            if (after >= 0)
                break;
            next = body.indexOf(separator, next + 1);
        }
        if (next < 0)
            return std::nullopt; // no closing delimiter
        const auto part = parsePart(body.mid(pos, next - pos));
        if (!part || parts.size() >= maxParts)
            return std::nullopt;
        parts.append(*part);
        pos = after;
    }
    return parts;
}

} // namespace qserver::Multipart

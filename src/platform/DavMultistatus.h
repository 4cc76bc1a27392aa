#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace platform::dav {

// What one <response> of a WebDAV multistatus says about the properties a
// calendar client asks for. Only properties inside a propstat whose status is
// 2xx count: servers also list the ones they lack, empty, under 404.
struct DavResponse
{
    QUrl href; // resolved against the request's address
    std::optional<QUrl> currentUserPrincipal;
    QList<QUrl> calendarHomeSet;
    QStringList resourceTypes; // "{namespace}name"
    std::optional<QString> displayName;
    std::optional<QStringList> calendarComponents; // names from C:comp, such as "VEVENT"
    std::optional<QStringList> privileges;         // "{namespace}name" of each D:privilege's child
};

inline const QString davNamespace = QStringLiteral("DAV:");
inline const QString caldavNamespace = QStringLiteral("urn:ietf:params:xml:ns:caldav");

// Parses a 207 body; nullopt (and `error`) when it is not a well-formed DAV:multistatus.
std::optional<QList<DavResponse>> parseMultistatus(const QByteArray &body, const QUrl &requestUrl,
                                                   QString *error = nullptr);

} // namespace platform::dav

/*
 * Turns the XML body of a WebDAV multistatus into DavResponse values in one forward pass.
 * parseMultistatus checks the root element and hands each response to readResponse, which collects
 * the properties of a propstat through readProps and merges them only once the status is known.
 * These functions share one stream reader, so each must leave it on the end tag of the element it
 * was called for; an element neither read nor skipped would shift the nesting for its caller. A
 * syntax error ends the loops early and is examined once, at the end.
 */
#include "DavMultistatus.h"

#include <QXmlStreamReader>

namespace platform::dav {

namespace {

// Compares namespace and local name, so the prefix a server chose (D:, d: or none) makes no
// difference.
bool is(const QXmlStreamReader &xml, const QString &ns, QLatin1String name)
{
    return xml.namespaceUri() == ns && xml.name() == name;
}

// Gives "{DAV:}collection", for example; the namespace keeps equal local names of different
// vocabularies apart.
QString clark(const QXmlStreamReader &xml)
{
    return u'{' + xml.namespaceUri().toString() + u'}' + xml.name().toString();
}

// Leaves the reader on the href's end tag. A path such as /cal/home/ takes its scheme and host
// from base, while a full address stays as given.
QUrl resolvedHref(QXmlStreamReader &xml, const QUrl &base)
{
    return base.resolved(QUrl(xml.readElementText().trimmed()));
}

// The hrefs directly inside the current element.
QList<QUrl> hrefsInside(QXmlStreamReader &xml, const QUrl &base)
{
    QList<QUrl> hrefs;
    while (xml.readNextStartElement()) {
        if (is(xml, davNamespace, QLatin1String("href")))
            hrefs << resolvedHref(xml, base);
        else
            xml.skipCurrentElement();
    }
    return hrefs;
}

// Expects the reader on a prop element and returns at its end tag. A component or privilege set
// that is present but has no entries is stored as an empty list, which differs from nullopt, the
// property not being reported.
void readProps(QXmlStreamReader &xml, DavResponse &into, const QUrl &base)
{
    while (xml.readNextStartElement()) {
        if (is(xml, davNamespace, QLatin1String("current-user-principal"))) {
            const QList<QUrl> hrefs = hrefsInside(xml, base);
            if (!hrefs.isEmpty())
                into.currentUserPrincipal = hrefs.first();
        } else if (is(xml, caldavNamespace, QLatin1String("calendar-home-set"))) {
            into.calendarHomeSet << hrefsInside(xml, base);
        } else if (is(xml, davNamespace, QLatin1String("resourcetype"))) {
            while (xml.readNextStartElement()) {
                into.resourceTypes << clark(xml);
                xml.skipCurrentElement();
            }
        } else if (is(xml, davNamespace, QLatin1String("displayname"))) {
            // In its default mode readElementText raises an error on a child element, and that
            // would make the whole body fail.
            into.displayName = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (is(xml, caldavNamespace, QLatin1String("supported-calendar-component-set"))) {
            QStringList components;
            while (xml.readNextStartElement()) {
                if (is(xml, caldavNamespace, QLatin1String("comp")))
                    components << xml.attributes().value(QLatin1String("name")).toString().toUpper();
                // Runs for comp too: reading the attributes does not move the reader, so the
                // element still has to be left before the next sibling is sought.
                xml.skipCurrentElement();
            }
            into.calendarComponents = components;
        } else if (is(xml, davNamespace, QLatin1String("current-user-privilege-set"))) {
            QStringList privileges;
            while (xml.readNextStartElement()) {
                if (is(xml, davNamespace, QLatin1String("privilege"))) {
                    while (xml.readNextStartElement()) {
                        privileges << clark(xml);
                        xml.skipCurrentElement();
                    }
                } else {
                    xml.skipCurrentElement();
                }
            }
            into.privileges = privileges;
        } else {
            xml.skipCurrentElement();
        }
    }
}

// Takes the second blank-separated field, so "HTTP/1.1 404 Not Found" gives 404. Text without a
// number there gives 0, which readResponse treats as not successful.
int statusCode(const QString &statusLine)
{
    // "HTTP/1.1 200 OK"
    return statusLine.simplified().section(u' ', 1, 1).toInt();
}

// Lists add up over several successful propstats. An optional field is replaced only when the
// later propstat has it, so one that lacks it does not wipe an earlier value.
void merge(DavResponse &into, const DavResponse &found)
{
    if (found.currentUserPrincipal)
        into.currentUserPrincipal = found.currentUserPrincipal;
    into.calendarHomeSet << found.calendarHomeSet;
    into.resourceTypes << found.resourceTypes;
    if (found.displayName)
        into.displayName = found.displayName;
    if (found.calendarComponents)
        into.calendarComponents = found.calendarComponents;
    if (found.privileges)
        into.privileges = found.privileges;
}

std::optional<DavResponse> readResponse(QXmlStreamReader &xml, const QUrl &base)
{
    DavResponse response;
    bool hasHref = false;
    while (xml.readNextStartElement()) {
        if (is(xml, davNamespace, QLatin1String("href"))) {
            // A response may name several hrefs (with a shared status only); the first is enough.
            if (!hasHref)
                response.href = resolvedHref(xml, base);
            else
                xml.skipCurrentElement();
            hasHref = true;
        } else if (is(xml, davNamespace, QLatin1String("propstat"))) {
            // Gathered apart from the response because the status normally follows the prop it
            // applies to. A propstat without a status keeps 0 and its properties are dropped.
            DavResponse found;
            int status = 0;
            while (xml.readNextStartElement()) {
                if (is(xml, davNamespace, QLatin1String("prop")))
                    readProps(xml, found, base);
                else if (is(xml, davNamespace, QLatin1String("status")))
                    status = statusCode(xml.readElementText());
                else
                    xml.skipCurrentElement();
            }
            if (status >= 200 && status < 300)
                merge(response, found);
        } else {
            xml.skipCurrentElement();
        }
    }
    // Without an href the properties belong to no known resource; parseMultistatus leaves this
    // response out and goes on with the next.
    if (!hasHref)
        return std::nullopt;
    return response;
}

} // namespace

std::optional<QList<DavResponse>> parseMultistatus(const QByteArray &body, const QUrl &requestUrl, QString *error)
{
    QXmlStreamReader xml(body);
    QList<DavResponse> responses;
    if (!xml.readNextStartElement() || !is(xml, davNamespace, QLatin1String("multistatus"))) {
        if (error)
            *error = xml.hasError() ? xml.errorString() : QStringLiteral("the answer is not a DAV multistatus");
        return std::nullopt;
    }
    while (xml.readNextStartElement()) {
        if (is(xml, davNamespace, QLatin1String("response"))) {
            if (std::optional<DavResponse> response = readResponse(xml, requestUrl))
                responses << *response;
        } else {
            xml.skipCurrentElement();
        }
    }
    // readNextStartElement returns false at the closing tag and on an error alike, so a body cut
    // off midway ends the loop just as a complete one does. The responses read so far are then
    // discarded rather than returned as a partial list.
    if (xml.hasError()) {
        if (error)
            *error = xml.errorString();
        return std::nullopt;
    }
    return responses;
}

} // namespace platform::dav

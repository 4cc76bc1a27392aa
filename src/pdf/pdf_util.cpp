#include "pdf_util.h"

#include "DatePattern.h"
#include "PdfAlign.h"
#include "PdfBox.h"
#include "PdfColumn.h"
#include "PdfEmpty.h"
#include "PdfHeading.h"
#include "PdfImage.h"
#include "PdfPadding.h"
#include "PdfText.h"
#include "pdf_assets.h"

using namespace ombrel;

namespace {

constexpr Qt::Alignment centreLeft = Qt::AlignLeft | Qt::AlignVCenter;

// "\r\n" as "\n", and runs of line breaks as one.
QString singleLineBreaks(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    while (text.contains(QLatin1String("\n\n")))
        text.replace(QLatin1String("\n\n"), QLatin1String("\n"));
    return text;
}

// The characters that the PDF's body fonts can draw; the rest, which would
// show as empty boxes or in some font of the machine, is left out. 7-bit
// ASCII always stays (line breaks and tabs too). Letters written with a
// combining mark (a + U+0304) become the one letter (ā) that the fonts have.
QString drawable(const QString &text)
{
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0x7F; }))
        return text;
    const QString composed = text.normalized(QString::NormalizationForm_C);
    QString out;
    out.reserve(composed.size());
    for (qsizetype i = 0; i < composed.size(); ++i) {
        const QChar c = composed[i];
        if (c.unicode() <= 0x7F) {
            out += c;
            continue;
        }
        if (c.isHighSurrogate() && i + 1 < composed.size() && composed[i + 1].isLowSurrogate()) {
            if (pdf_assets::bodyFontsDraw(QChar::surrogateToUcs4(c, composed[i + 1])))
                out.append(composed.constData() + i, 2);
            ++i;
            continue;
        }
        // A lone surrogate is no character at all.
        if (!c.isSurrogate() && pdf_assets::bodyFontsDraw(c.unicode()))
            out += c;
    }
    return out;
}

PdfElementPtr textBox(const QString &text, const PdfThemeData &themeData, std::optional<double> size)
{
    return pdf_util::getTextBox(
        std::make_shared<PdfText>(pdf_util::clean(text), pdf_util::getStyle(themeData.mainStyle, Qt::black, false,
                                                                             false, size)));
}

} // namespace

namespace pdf_util {

QString clean(const QString &text)
{
    QString out = text;
    for (const QChar quote : {QChar(0x201C), QChar(0x201D), QChar(0x2019)})
        out.replace(quote, u'\'');
    out.replace(QChar(0x2022), u'-');
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (out.toLower() == QLatin1String("null"))
        out.clear();
    while (out.contains(QLatin1String("\n\n")))
        out.replace(QLatin1String("\n\n"), QLatin1String("\n"));
    return drawable(out);
}

Value cleanOther(const Value &rows)
{
    if (rows.isNull() || !rows.isList())
        return rows;
    Value out = rows;
    for (Value &row : out.listRef()) {
        if (!row.isMap())
            continue;
        const Value *other = row.toMap().find(QStringLiteral("Other"));
        if (other && (other->isNull() || other->toText() == QLatin1String("null") || other->toText().isEmpty()))
            row.mapRef().remove(QStringLiteral("Other"));
    }
    return out;
}

Value limitStringLength(const Value &value, int maxLength)
{
    if (value.isNull())
        return QString();
    if (!value.isString())
        return value;
    QStringList pieces;
    for (const QString &line : singleLineBreaks(value.toStringValue()).split(u'\n')) {
        if (line.size() > maxLength)
            pieces += breakOverLine(line, maxLength);
        else
            pieces << line;
    }
    if (pieces.size() == 1)
        return pieces.first();
    return Value::fromStringList(pieces);
}

QStringList breakOverLine(const QString &line, int maxLength)
{
    QString text = line;
    while (text.contains(QLatin1String("  ")))
        text.replace(QLatin1String("  "), QLatin1String(" "));
    QStringList pieces;
    QString current;
    for (const QString &word : text.split(u' ')) {
        if (word.size() > maxLength) {
            const qsizetype room = maxLength - current.size() - 1;
            QString rest;
            if (room > 0) {
                pieces << current + u' ' + word.left(room);
                rest = word.mid(room);
            } else {
                if (!current.isEmpty())
                    pieces << current;
                rest = word;
            }
            while (rest.size() > maxLength) {
                pieces << rest.left(maxLength);
                rest = rest.mid(maxLength);
            }
            current = rest;
        } else if (current.size() + word.size() + 1 < maxLength) {
            current = current + u' ' + word;
        } else {
            if (!current.isEmpty())
                pieces << current;
            current = word;
        }
    }
    if (!current.isEmpty())
        pieces << current;
    return pieces;
}

QString getSpacedTitle(const QString &key)
{
    QString out;
    out.reserve(key.size() + 8);
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key[i];
        if (i > 0 && c.toLower() != c)
            out += u' ';
        out += c;
    }
    return out;
}

QString getDateTimeString(const DateTime &dateTime)
{
    static const QString date = QStringLiteral("dd/MM/yy");
    static const QString both = QStringLiteral("dd/MM/yy h:mma");
    static const QString time = QStringLiteral("h:mma");
    // Time fields hold their time on 1 January of year 0 as picked, of 1970 once read back.
    if ((dateTime.year() == 1970 || dateTime.year() == 0) && dateTime.month() == 1 && dateTime.day() == 1)
        return DatePattern::format(dateTime, time);
    if (dateTime.hour() != 0 || dateTime.minute() != 0 || dateTime.second() != 0)
        return DatePattern::format(dateTime, both);
    return DatePattern::format(dateTime, date);
}

PdfElementPtr getItem(const Value &value, const PdfThemeData &themeData, std::optional<double> size)
{
    switch (value.type()) {
    case Value::Type::Null:
        return std::make_shared<PdfEmpty>();
    case Value::Type::String: {
        const QString text = value.toStringValue();
        if (const auto image = themeData.images.constFind(text); image != themeData.images.cend())
            return std::make_shared<PdfImage>(*image, 100, 200);
        if (text.contains(u'T')) {
            if (const std::optional<DateTime> when = DateTime::parseIso(text))
                return std::make_shared<PdfText>(getDateTimeString(*when),
                                                 getStyle(themeData.mainStyle, Qt::black, false, false, size));
        }
        return textBox(text, themeData, size);
    }
    case Value::Type::Bool: {
        const bool yes = value.toBool();
        return std::make_shared<PdfPadding>(
            QMarginsF(0, 0, 0, 5),
            std::make_shared<PdfText>(yes ? QStringLiteral("YES") : QStringLiteral("NO"),
                                      getStyle(themeData.titleStyle, QColor(yes ? 0x4CAF50 : 0xF44336), false, false,
                                               size.value_or(10))));
    }
    case Value::Type::DateTime:
        return std::make_shared<PdfText>(getDateTimeString(value.toDateTime()),
                                         getStyle(themeData.mainStyle, Qt::black, false, false, size));
    case Value::Type::List:
    case Value::Type::Set:
        if (value.toList().isEmpty())
            return std::make_shared<PdfEmpty>();
        return getListCell(value.toList(), themeData, size);
    case Value::Type::Map:
        return getMapRows(value.toMap(), themeData);
    default:
        return textBox(value.toText(), themeData, size);
    }
}

PdfElementPtr getTextBox(PdfElementPtr text)
{
    auto box = std::make_shared<PdfBox>(std::move(text));
    box->setMinWidth(500);
    return box;
}

PdfElementPtr getMapRows(const ValueMap &map, const PdfThemeData &themeData)
{
    QList<PdfElementPtr> entries;
    for (const auto &[key, value] : map) {
        if (key == QLatin1String("image_url")) {
            entries << getItem(value, themeData);
            continue;
        }
        const QString title = getSpacedTitle(key);
        entries << std::make_shared<PdfHeading>(3, title, std::make_shared<PdfText>(title, themeData.titleStyle));
        entries << std::make_shared<PdfPadding>(QMarginsF(10, 0, 0, 0), getItem(value, themeData));
    }
    return std::make_shared<PdfColumn>(entries, Qt::AlignHCenter);
}

QList<PdfElementPtr> getRowsOf(const ValueList &maps, const PdfThemeData &themeData)
{
    QList<PdfElementPtr> boxes;
    for (const Value &item : maps) {
        if (!item.isMap())
            continue;
        const ValueMap &map = item.toMap();
        if (std::all_of(map.begin(), map.end(), [](const ValueMap::Entry &e) { return e.second.isNull(); }))
            continue;
        auto box = std::make_shared<PdfBox>(
            std::make_shared<PdfPadding>(QMarginsF(2, 0, 0, 0), getMapRows(map, themeData)));
        box->setBorder({1, QColor(0x9E9E9E)});
        boxes << box;
    }
    return boxes;
}

QList<PdfElementPtr> getListCells(const ValueList &list, const PdfThemeData &themeData, std::optional<double> size)
{
    QList<PdfElementPtr> cells;
    cells.reserve(list.size());
    for (const Value &item : list) {
        PdfElementPtr element = item.isMap()
                                    ? std::make_shared<PdfColumn>(getRowsOf({item}, themeData), Qt::AlignHCenter)
                                    : getItem(item, themeData, size);
        cells << std::make_shared<PdfPadding>(1, std::make_shared<PdfAlign>(centreLeft, std::move(element)));
    }
    return cells;
}

PdfElementPtr getListCell(const ValueList &list, const PdfThemeData &themeData, std::optional<double> size)
{
    return getDataCell(std::make_shared<PdfColumn>(getListCells(list, themeData, size), Qt::AlignLeft), 2);
}

PdfElementPtr getDataCell(PdfElementPtr element, double padding)
{
    return std::make_shared<PdfPadding>(padding, std::make_shared<PdfAlign>(centreLeft, std::move(element)));
}

PdfElementPtr getTableCell(const Value &value, const PdfThemeData &themeData, std::optional<double> size)
{
    if (value.isList())
        return getListCell(value.toList(), themeData, size);
    return getDataCell(getItem(value, themeData, size), 2);
}

PdfElementPtr getTitle(const QString &text, Qt::Alignment textAlign, const PdfTextStyle &style)
{
    auto box = std::make_shared<PdfBox>(std::make_shared<PdfPadding>(
        2, std::make_shared<PdfHeading>(
               2, text, std::make_shared<PdfAlign>(centreLeft, std::make_shared<PdfText>(text, style, textAlign)))));
    box->setWidth(400);
    return box;
}

ValueList getAsBoolMap(const Value &values, const QStringList &options)
{
    ValueMap map;
    for (const QString &option : options) {
        bool has = false;
        if (values.isList() || values.isSet())
            has = values.toList().contains(Value(option));
        else if (values.isString())
            has = values.toStringValue().contains(option);
        map.insert(option, has);
    }
    return {Value(map)};
}

Value checked(const Value &value)
{
    switch (value.type()) {
    case Value::Type::String: return value.toStringValue() == QLatin1String("1");
    case Value::Type::Int: return value.toInt() != 0;
    case Value::Type::BigInt: return value.toBigInt().toString() != QLatin1String("0");
    case Value::Type::Bool: return value.toBool();
    default: return Value();
    }
}

PdfTextStyle getBaseStyle(const PdfFont &font, const PdfFont &bold, const PdfFont &italic, const PdfFont &boldItalic)
{
    PdfTextStyle style;
    style.font = font;
    style.fontBold = bold;
    style.fontItalic = italic;
    style.fontBoldItalic = boldItalic;
    return style;
}

PdfTextStyle getStyle(const PdfTextStyle &style, const QColor &color, bool bold, bool italic,
                      std::optional<double> size)
{
    PdfTextStyle out = style;
    out.color = color;
    out.bold = bold;
    out.italic = italic;
    if (size)
        out.fontSize = *size;
    return out;
}

} // namespace pdf_util

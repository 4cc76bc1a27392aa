#pragma once

#include "PdfElement.h"
#include "PdfThemeData.h"
#include "Value.h"

#include <QStringList>
#include <functional>
#include <optional>

// Shared by all PDF output: stored form values made into page elements, and
// text made ready for the PDF fonts.
namespace pdf_util {

// Straight quotes, hyphens for bullets, single line breaks, and only the
// characters that the PDF's body fonts can draw (all of 7-bit ASCII among them).
QString clean(const QString &text);
// Drops empty "Other" entries from a list of row maps; null stays null.
ombrel::Value cleanOther(const ombrel::Value &rows);
// A string cut into lines of at most `maxLength` characters (one string when
// one piece results, else the list of pieces); null gives "", anything that
// is not a string comes back unchanged.
ombrel::Value limitStringLength(const ombrel::Value &value, int maxLength);
// One line longer than `maxLength` broken at spaces.
QStringList breakOverLine(const QString &line, int maxLength);
// FirstName gives First Name.
QString getSpacedTitle(const QString &key);
QString getDateTimeString(const ombrel::DateTime &dateTime);

PdfElementPtr getItem(const ombrel::Value &value, const PdfThemeData &themeData,
                      std::optional<double> size = std::nullopt);
PdfElementPtr getTextBox(PdfElementPtr text);
PdfElementPtr getMapRows(const ombrel::ValueMap &map, const PdfThemeData &themeData);
QList<PdfElementPtr> getRowsOf(const ombrel::ValueList &maps, const PdfThemeData &themeData);
QList<PdfElementPtr> getListCells(const ombrel::ValueList &list, const PdfThemeData &themeData,
                                  std::optional<double> size);
PdfElementPtr getListCell(const ombrel::ValueList &list, const PdfThemeData &themeData, std::optional<double> size);
PdfElementPtr getDataCell(PdfElementPtr element, double padding);
PdfElementPtr getTableCell(const ombrel::Value &value, const PdfThemeData &themeData, std::optional<double> size);
PdfElementPtr getTitle(const QString &text, Qt::Alignment textAlign, const PdfTextStyle &style);

// Rows of the lists' items side by side, as many as the first list has;
// `fill` stands in for a missing item.
template<typename T>
QList<QList<T>> transpose(const QList<QList<T>> &lists, const std::function<T()> &fill)
{
    QList<QList<T>> rows;
    if (lists.isEmpty())
        return rows;
    for (qsizetype i = 0; i < lists.first().size(); ++i) {
        QList<T> row;
        row.reserve(lists.size());
        for (const QList<T> &list : lists)
            row.append(i < list.size() ? list[i] : fill());
        rows.append(row);
    }
    return rows;
}

// One map from each option to whether `values` (a list, or a text searched
// for the option) holds it, inside a list.
ombrel::ValueList getAsBoolMap(const ombrel::Value &values, const QStringList &options);
// A stored tick as true, false or null.
ombrel::Value checked(const ombrel::Value &value);

PdfTextStyle getBaseStyle(const PdfFont &font, const PdfFont &bold = {}, const PdfFont &italic = {},
                          const PdfFont &boldItalic = {});
PdfTextStyle getStyle(const PdfTextStyle &style, const QColor &color, bool bold = false, bool italic = false,
                      std::optional<double> size = std::nullopt);

} // namespace pdf_util

#pragma once

#include <QByteArray>
#include <QString>

namespace qserver {

// Renders HTML to an A4 PDF with Qt's rich-text engine (needs a QGuiApplication).
// Nothing the HTML refers to is loaded: no files, no network.
namespace HtmlToPdf {

QByteArray convert(const QString &html, const QString &title = {});

} // namespace HtmlToPdf

} // namespace qserver

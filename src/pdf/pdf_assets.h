#pragma once

#include "PdfTextStyle.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

// The application's own asset files ("assets/fonts/Roboto-Medium.ttf",
// "assets/logo.png", ...), built into the program.
namespace pdf_assets {

// The title face. The files name it "Kimberley"; the free face we ship
// stands in for it everywhere.
inline const QString titleFont = QStringLiteral("assets/fonts/BebasNeue-Bold.otf");

// The faces of the body text (`mainStyle`): regular, bold, italic, bold italic.
inline const QStringList bodyFonts{QStringLiteral("assets/fonts/Roboto-Medium.ttf"),
                                   QStringLiteral("assets/fonts/Roboto-Bold.ttf"),
                                   QStringLiteral("assets/fonts/Roboto-Italic.ttf"),
                                   QStringLiteral("assets/fonts/Roboto-BoldItalic.ttf")};

// Whether every body face has a glyph for the character: text that the PDF
// can show as written. False for all when a face cannot be loaded.
bool bodyFontsDraw(char32_t ucs4);

// The asset's bytes; throws PdfError when it is missing.
QByteArray load(const QString &assetPath);
// The asset as a font face, registered with the font database once per
// process; throws PdfError when missing or not a font.
PdfFont font(const QString &assetPath);
// The asset as a picture; throws PdfError when missing or not a picture.
QImage image(const QString &assetPath);

// Where asset paths are looked up; the built-in assets unless changed.
void setRoot(const QString &directory);
QString root();

} // namespace pdf_assets

#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QApplication;

// The application's look: the navy primary colour, Roboto for text and the
// display face for titles.
namespace Theme {

inline QColor primary() { return QColor(0x01, 0x28, 0x75); }
// Loads the bundled fonts and sets palette, font and style sheet.
void apply(QApplication &app);
// The family that stands for the title face ("Kimberley").
QString titleFamily();
QFont titleFont(int pixelSize);
QString assetPath(const QString &relative);

} // namespace Theme

#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QApplication;

// The application's look: the navy primary colour, Roboto for text and the
// display face for titles.
namespace Theme {

inline QColor primary() { return QColor(0x01, 0x28, 0x75); }
// The frame around whatever has the keyboard focus.
inline QColor focusRing() { return QColor(0x7f, 0x9c, 0xf5); }
// A style-sheet rule that frames a `type` (e.g. "QToolButton") while it has the
// focus; for widgets whose own style sheet takes their border away.
inline QString focusFrame(const QString &type)
{
    return QStringLiteral("%1:focus { border: 2px solid %2; border-radius: 4px; }").arg(type, focusRing().name());
}
// Loads the bundled fonts and sets palette, font and style sheet.
void apply(QApplication &app);
// The family that stands for the title face ("Kimberley").
QString titleFamily();
QFont titleFont(int pixelSize);
QString assetPath(const QString &relative);

} // namespace Theme

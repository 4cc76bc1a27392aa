#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>

// The application's own pictures: one line-drawn SVG each, compiled into the
// program and tinted to the colour asked for, so that they look the same on
// every desktop whatever icon theme it has (or none).
namespace Glyphs {

enum class Glyph {
    pencil, cross, share, copy, download, document,
    menu, list, chevronDown, people, clock, carousel, alert, briefcase,
    refresh, search, trash, back, mail, eye, playCircle
};

// The dark grey of pictures on a light background.
QColor defaultInk();
// Scales to any size; disabled buttons show it faded.
QIcon icon(Glyph kind, const QColor &ink = defaultInk());

// Every glyph, and the resource each is drawn from (for tests).
QList<Glyph> all();
QString resourcePath(Glyph kind);

} // namespace Glyphs

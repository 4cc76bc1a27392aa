#pragma once

#include <QIcon>

// The pictures of the list and form actions, drawn here so that they look the
// same on every desktop, whatever icon theme it has.
namespace Glyphs {

enum class Glyph { pencil, cross, share, copy, download, document };

QIcon icon(Glyph kind);

} // namespace Glyphs

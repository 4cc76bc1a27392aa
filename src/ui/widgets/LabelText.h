#pragma once

#include <QString>

// Buttons, check boxes, tabs and labels with a buddy take "&" as a keyboard
// mnemonic and hide it. Catalogue text such as "H&S Policy" or "my work
// times & breaks" goes through here so that it is shown as written.
inline QString literalLabel(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

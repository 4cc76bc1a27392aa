#pragma once

// Helpers for widget tests: reading what the window shows the user.

#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace testsupport {

// The text of the snack bar while it is shown, its lines joined by '\n'; empty when hidden.
inline QString snackText(const QWidget *window)
{
    const auto *bar = window->findChild<QWidget *>(QStringLiteral("snackBar"));
    if (!bar || !bar->isVisible())
        return QString();
    QStringList texts;
    for (const QLabel *l : bar->findChildren<QLabel *>())
        texts << l->text();
    return texts.join('\n');
}

} // namespace testsupport

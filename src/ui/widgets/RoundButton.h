#pragma once

#include <QIcon>
#include <QString>
#include <functional>

class QPushButton;
class QWidget;

// The application's two kinds of button: the raised, rounded text button and
// the small action (an icon over its label, the whole of it one button).
class RoundButton
{
public:
    // An empty `onPressed` gives a disabled button.
    static QPushButton *roundedButton(const QString &label, std::function<void()> onPressed, int padding = 16);
    static QWidget *getAction(const QString &label, const QIcon &icon, std::function<void()> onTap,
                              int fontSize = 8, int innerPadding = 5);
};

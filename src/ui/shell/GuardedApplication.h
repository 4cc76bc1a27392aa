#pragma once

#include <QApplication>

// An application object whose event handling never lets an error out: it is
// logged with its trace and the application goes on.
class GuardedApplication : public QApplication
{
    Q_OBJECT
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override;
};

/*
 * Puts one stacked widget in the middle of the window, lets a Navigator fill it from two named
 * routes, and opens on a login page made directly. Back and Escape go to that navigator. The
 * window's geometry is read from the settings at construction and written back on close.
 */
#include "MainWindow.h"

#include "HomePage.h"
#include "LoginPage.h"
#include "Navigator.h"

#include <QCloseEvent>
#include <QKeySequence>
#include <QSettings>
#include <QShortcut>
#include <QStackedWidget>

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Quillon"));
    m_stack = new QStackedWidget(this);
    setCentralWidget(m_stack);
    m_navigator = new Navigator(m_stack, this);
    m_navigator->setRoutes({{QStringLiteral("login-page"), [] { return new LoginPage; }},
                            {QStringLiteral("home-page"), [] { return new HomePage; }}});
    m_navigator->show(new LoginPage);

    for (const QKeySequence &key : {QKeySequence(QKeySequence::Back), QKeySequence(Qt::Key_Escape)})
        connect(new QShortcut(key, this), &QShortcut::activated, m_navigator, &Navigator::back);

    QSettings settings;
    // A first start has no stored geometry; restoreGeometry() then returns false for the empty
    // array and 1000 by 720 applies.
    if (!restoreGeometry(settings.value(QStringLiteral("window/geometry")).toByteArray()))
        resize(1000, 720);
}

MainWindow::~MainWindow() = default;

void MainWindow::closeEvent(QCloseEvent *event)
{
    QSettings().setValue(QStringLiteral("window/geometry"), saveGeometry());
    QMainWindow::closeEvent(event);
}

/*
 * Builds the main window around a stack of pages driven by a Navigator, and controls how it opens
 * and closes. While a LeaveGuard page is on the stack, a close request is ignored and a coroutine
 * asks the pages instead; if they agree it sets m_closeAgreed and calls close() again, which then
 * goes through. An application-wide event filter waits for the first paint, announces it once and
 * removes itself. The geometry is saved only on a close that goes through.
 */
#include "MainWindow.h"

#include "LeaveGuard.h"

#include "HomePage.h"
#include "LoginPage.h"
#include "Navigator.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QPointer>
#include <QScreen>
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
    // The XOR flips just the full-screen bit, so a maximised window is still maximised after F11
    // is pressed twice.
    connect(new QShortcut(QKeySequence(Qt::Key_F11), this), &QShortcut::activated, this,
            [this] { setWindowState(windowState() ^ Qt::WindowFullScreen); });

    // Installed on the application, because child widgets get their own paint events, which a
    // filter on the window alone would not see.
    qApp->installEventFilter(this); // until the first frame is painted

    QSettings settings;
    // Without a saved value the byte array is empty, restoreGeometry() returns false and the
    // defaults below apply.
    if (!restoreGeometry(settings.value(QStringLiteral("window/geometry")).toByteArray())) {
        // First start: a comfortable size, but never more than the screen has
        // room for, frame included, and in its middle.
        QSize size(1000, 720);
        const QRect free = screen() ? screen()->availableGeometry() : QRect();
        // With 1024 x 700 available, the limit is 942 x 644, so 1000 x 720 shrinks to that.
        if (!free.isEmpty())
            size = size.boundedTo(free.size() * 0.92);
        resize(size);
        if (!free.isEmpty())
            move(free.center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

MainWindow::~MainWindow() = default;

void MainWindow::closeEvent(QCloseEvent *event)
{
    bool guarded = false;
    for (int i = 0; i < m_stack->count(); ++i)
        guarded = guarded || dynamic_cast<LeaveGuard *>(m_stack->widget(i));
    if (guarded && !m_closeAgreed) {
        event->ignore();
        // A further close request while the question is open is ignored without asking twice.
        if (!m_asking)
            QCoro::connect(closeIfPagesAgree(), this, [] {});
        return;
    }
    QSettings().setValue(QStringLiteral("window/geometry"), saveGeometry());
    QMainWindow::closeEvent(event);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_painted && event->type() == QEvent::Paint && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == this) {
        m_painted = true;
        qApp->removeEventFilter(this);
        // Queued: the frame reaches the screen once this painting returns.
        QMetaObject::invokeMethod(this, &MainWindow::firstFrameShown, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}

QCoro::Task<void> MainWindow::closeIfPagesAgree()
{
    m_asking = true;
    // The window and its pages can be destroyed while an answer is awaited, so both are held
    // through QPointer.
    QPointer<MainWindow> self(this);
    // The top page first, as the user sees them.
    QList<QPointer<QWidget>> pages;
    for (int i = m_stack->count() - 1; i >= 0; --i)
        pages << m_stack->widget(i);
    for (const QPointer<QWidget> &page : pages) {
        auto *guard = page ? dynamic_cast<LeaveGuard *>(page.data()) : nullptr;
        if (!guard)
            continue;
        // Brings the page being asked to the front, so the user sees which input the question
        // concerns.
        m_stack->setCurrentWidget(page);
        const bool leave = co_await guard->mayLeave();
        if (!self)
            co_return;
        if (!leave) {
            m_asking = false;
            co_return;
        }
    }
    m_asking = false;
    // Must be set before close(), or closeEvent() would start the questions again.
    m_closeAgreed = true;
    close();
}

/*
 * Shows a message bar as a child of the window, along its bottom edge. The static show clears
 * older bars and makes the new one, and a timer takes it down; in between, an event filter on the
 * window calls place, so that the bar follows changes of size.
 */
#include "SnackBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

SnackBar *SnackBar::show(QWidget *window, const QString &text, std::chrono::milliseconds duration)
{
    const auto old = window->findChildren<SnackBar *>(QString(), Qt::FindDirectChildrenOnly);
    for (SnackBar *bar : old) {
        bar->hide();
        bar->deleteLater();
    }
    auto *bar = new SnackBar(window, text);
    // The bar is the timer's context object, so a bar destroyed early takes its pending callback
    // with it.
    QTimer::singleShot(duration, bar, [bar] {
        bar->hide();
        bar->deleteLater();
    });
    // The static show hides the inherited one, hence the qualified call.
    bar->QFrame::show();
    bar->raise();
    return bar;
}

SnackBar::SnackBar(QWidget *window, const QString &text) : QFrame(window)
{
    setObjectName(QStringLiteral("snackBar"));
    setAttribute(Qt::WA_StyledBackground);
    // Without the application's style sheet the bar still reads as a bar.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0x32, 0x32, 0x32));
    setPalette(p);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    m_label = new QLabel(text, this);
    m_label->setObjectName(QStringLiteral("snackBarText"));
    m_label->setWordWrap(true);
    m_label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_label->setAccessibleName(text);
    layout->addWidget(m_label);
    setAccessibleName(text);
    window->installEventFilter(this);
    // Placed last, since the height depends on the label already being in the layout.
    place();
}

QString SnackBar::text() const
{
    return m_label->text();
}

bool SnackBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        place();
    return QFrame::eventFilter(watched, event);
}

// In a window of 400 by 600, a bar 44 high is put at 8, 548 with a width of 384.
void SnackBar::place()
{
    QWidget *window = parentWidget();
    const int margin = 8;
    const int width = qMax(0, window->width() - 2 * margin);
    const int height = qMax(heightForWidth(width), sizeHint().height());
    setGeometry(margin, window->height() - height - margin, width, height);
}

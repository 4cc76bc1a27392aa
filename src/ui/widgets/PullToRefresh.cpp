/*
 * Watches mouse presses and releases on the scroll area's viewport and runs a callback when a long
 * enough downward drag ends. A press records its global y only while the scroll bar stands at 0;
 * the release measures from there and forgets it.
 */
#include "PullToRefresh.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QScrollBar>

PullToRefresh::PullToRefresh(QAbstractScrollArea *area, std::function<void()> onPulled)
    : QObject(area), m_area(area), m_onPulled(std::move(onPulled))
{
    area->viewport()->installEventFilter(this);
}

void PullToRefresh::watch(QObject *widget)
{
    widget->installEventFilter(this);
}

bool PullToRefresh::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const auto *e = static_cast<QMouseEvent *>(event);
        m_pullFrom = m_area->verticalScrollBar()->value() == 0 ? int(e->globalPosition().y()) : -1;
    } else if (event->type() == QEvent::MouseButtonRelease && m_pullFrom >= 0) {
        const auto *e = static_cast<QMouseEvent *>(event);
        const int pulled = int(e->globalPosition().y()) - m_pullFrom;
        m_pullFrom = -1;
        if (pulled > 80 && m_onPulled)
            m_onPulled();
    }
    // The event is passed on, so watched widgets still get their clicks.
    return QObject::eventFilter(watched, event);
}

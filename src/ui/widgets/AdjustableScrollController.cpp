/*
 * Adds 40 pixels to a wheel scroll that moved the area. The filter sits on the viewport, where
 * wheel events arrive, notes the scroll bar's value and lets the event through; a queued call then
 * adds the extra step.
 */
#include "AdjustableScrollController.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

AdjustableScrollController::AdjustableScrollController(QAbstractScrollArea *area) : QObject(area), m_area(area)
{
    area->viewport()->installEventFilter(this);
}

bool AdjustableScrollController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Wheel)
        return QObject::eventFilter(watched, event);
    const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
    QScrollBar *bar = m_area->verticalScrollBar();
    const int before = bar->value();
    // The area scrolls as usual first; the extra step follows in the same direction.
    QMetaObject::invokeMethod(
        this,
        [bar, before, delta] {
            // An unchanged value means the list was already at its end, so nothing is added.
            if (bar->value() == before || delta == 0)
                return;
            // A negative delta scrolls down: a move from 100 to 160 goes on to 200, or stops at
            // 180 if that is the maximum.
            bar->setValue(qBound(bar->minimum(), bar->value() + (delta < 0 ? 40 : -40), bar->maximum()));
        },
        Qt::QueuedConnection);
    return false;
}

namespace adjustable_scroll_controller {

AdjustableScrollController *getScrollController(QAbstractScrollArea *area)
{
    return new AdjustableScrollController(area);
}

} // namespace adjustable_scroll_controller
